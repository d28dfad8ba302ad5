import { expect, it } from "vitest";
import { humanizeError } from "./errors";

const FORMAT = "The AI returned an unexpected response format. Try generating again.";
const KEY = "Check your API key in Settings and try again.";
const RATE = "Rate limit reached. Please wait a moment and try again.";
const TIMEOUT = "The request timed out. Try again or use a faster model.";
const NETWORK = "Network error. Check your internet connection and try again.";
const OTHER = "An unexpected error occurred. Check your settings and try again.";

it.each<[unknown, string]>([
  ["Failed to parse solution: expected value at line 1 column 1", FORMAT],
  ["invalid type: null, expected a string at line 3 column 9", FORMAT],
  ["Failed to parse the reply (HTTP 401)", FORMAT], // the first rule wins
  ["Claude API error 401: invalid x-api-key", KEY],
  ["No API key configured for OpenAI", KEY],
  ["missing api_key", KEY],
  ["Unauthorized", KEY],
  ["Rate limit: Please wait 2 seconds between requests", RATE],
  ["HTTP 429 Too Many Requests", RATE],
  ["rate limit exceeded", OTHER], // case-sensitive
  ["Request timeout after 120s", TIMEOUT],
  ["Timeout while reading the stream", TIMEOUT],
  ["TypeError: Failed to fetch", NETWORK],
  ["connect ECONNREFUSED 127.0.0.1:443", NETWORK],
  ["a network failure", NETWORK],
  ["Network unreachable", OTHER], // capital N
  [new Error("Rate limit: Please wait"), RATE],
  [{ code: 401 }, KEY], // objects are read as their JSON
  [null, OTHER],
  [undefined, OTHER],
])("%j", (error, hint) => {
  expect(humanizeError(error)).toBe(hint);
});
