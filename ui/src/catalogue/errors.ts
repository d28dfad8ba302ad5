// A hint for the error dialog under the raw text of a failed generation,
// debug or enhance pass.
import { errorText } from "../shell/errors";

const HINTS: readonly { tests: string[]; hint: string }[] = [
  {
    tests: ["Failed to parse", "invalid type", "expected a string"],
    hint: "The AI returned an unexpected response format. Try generating again.",
  },
  { tests: ["API key", "api_key", "Unauthorized", "401"], hint: "Check your API key in Settings and try again." },
  { tests: ["Rate limit", "429"], hint: "Rate limit reached. Please wait a moment and try again." },
  { tests: ["timeout", "Timeout"], hint: "The request timed out. Try again or use a faster model." },
  {
    tests: ["fetch failed", "ECONNREFUSED", "Failed to fetch", "network"],
    hint: "Network error. Check your internet connection and try again.",
  },
];

const FALLBACK = "An unexpected error occurred. Check your settings and try again.";

/** The first hint whose (case-sensitive) substrings occur in the error's text. */
export function humanizeError(error: unknown): string {
  const text = errorText(error);
  return HINTS.find((h) => h.tests.some((t) => text.includes(t)))?.hint ?? FALLBACK;
}
