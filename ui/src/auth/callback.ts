// The sign-in callback that the browser hands back through the app's URL
// scheme: tallowmere://auth/callback?code=…&state=… (or error=…).

export type AuthCallback =
  | { code: string; state: string | null }
  | { error: string; error_description: string | null; state: string | null };

export function isAuthCallbackError(
  cb: AuthCallback | null,
): cb is { error: string; error_description: string | null; state: string | null } {
  return cb !== null && "error" in cb;
}

/** The callback a URL carries, or null for any other URL (or a text that is no URL). */
export function parseAuthCallback(text: string): AuthCallback | null {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (url.host !== "auth" || url.pathname !== "/callback") return null;
  const q = url.searchParams;
  const error = q.get("error");
  if (error) return { error, error_description: q.get("error_description"), state: q.get("state") };
  const code = q.get("code");
  if (code) return { code, state: q.get("state") };
  return null;
}
