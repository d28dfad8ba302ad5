import { describe, expect, it } from "vitest";
import { isAuthCallbackError, parseAuthCallback } from "./callback";

describe("parseAuthCallback", () => {
  it.each([
    ["tallowmere://auth/callback?code=abc&state=s1", { code: "abc", state: "s1" }],
    ["tallowmere://auth/callback?code=abc", { code: "abc", state: null }],
    ["tallowmere://auth/callback?error=access_denied&state=s1", { error: "access_denied", error_description: null, state: "s1" }],
    [
      "tallowmere://auth/callback?error=access_denied&error_description=User%20said%20no&state=s1",
      { error: "access_denied", error_description: "User said no", state: "s1" },
    ],
    // An error wins over a code; an empty error counts as absent.
    ["tallowmere://auth/callback?code=abc&error=denied&state=s", { error: "denied", error_description: null, state: "s" }],
    ["tallowmere://auth/callback?code=abc&error=&state=s", { code: "abc", state: "s" }],
    // The scheme is not checked.
    ["other://auth/callback?code=abc&state=s", { code: "abc", state: "s" }],
    ["tallowmere://auth/callback?state=s", null],
    ["tallowmere://auth/callback?code=&state=s", null],
    ["tallowmere://auth/callback/?code=abc", null],
    ["tallowmere://auth/callback/extra?code=abc", null],
    ["tallowmere://login/callback?code=abc", null],
    ["tallowmere://auth.example/callback?code=abc", null],
    ["not a url", null],
    ["", null],
  ])("%s", (url, expected) => {
    expect(parseAuthCallback(url)).toEqual(expected);
  });

  it("tells the error shape from the success shape", () => {
    expect(isAuthCallbackError(parseAuthCallback("tallowmere://auth/callback?error=x"))).toBe(true);
    expect(isAuthCallbackError(parseAuthCallback("tallowmere://auth/callback?code=x"))).toBe(false);
    expect(isAuthCallbackError(null)).toBe(false);
  });
});
