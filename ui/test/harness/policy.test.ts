// The page server answers like the app's scheme: policy text from the shell's
// sources, nonces per page, hash sources, path fallbacks.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { appPolicy, hashSource, noncePlaceholders, pagePolicy } from "./policy";
import { answer } from "./server";

describe("the app's policy", () => {
  it("is read from the shell's sources: twelve directives, default-src first", () => {
    const directives = appPolicy().split("; ");
    expect(directives).toHaveLength(12);
    expect(directives[0]).toBe("default-src 'self'");
    expect(directives).toContain("script-src 'self' 'wasm-unsafe-eval'");
    expect(directives).toContain("style-src-attr 'unsafe-inline'");
    expect(noncePlaceholders().style).toMatch(/^__\w+__$/);
  });

  it("gains a fresh style nonce per placeholder and the script hashes", () => {
    const { style } = noncePlaceholders();
    let n = 0;
    const page = pagePolicy(
      "default-src 'self'; script-src 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'",
      `<style nonce="${style}"></style><style nonce="${style}"></style>`,
      ["'sha256-A'"],
      () => String(++n),
    );
    expect(page.html).toBe('<style nonce="1"></style><style nonce="2"></style>');
    expect(page.policy).toBe(
      "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-A'; style-src 'self' 'unsafe-inline' 'nonce-1' 'nonce-2'",
    );
  });
});

describe("the page server", () => {
  const root = mkdtempSync(join(tmpdir(), "tallowmere-pages-"));
  afterAll(() => rmSync(root, { recursive: true, force: true }));
  mkdirSync(join(root, "assets"));
  mkdirSync(join(root, "docs"));
  writeFileSync(join(root, "index.html"), `<script type="module" src="/assets/a.js"></script><style nonce="${noncePlaceholders().style}">`);
  writeFileSync(join(root, "assets/a.js"), "export {};");
  writeFileSync(join(root, "assets/a.css"), "body{}");
  writeFileSync(join(root, "docs/index.html"), "<p>docs</p>");
  writeFileSync(join(root, "about.html"), "<p>about</p>");

  it.each([
    ["/", "/index.html"],
    ["/settings", "/index.html"],
    ["/about", "/about.html"],
    ["/docs/", "/docs/index.html"],
    ["/%61ssets/a.css", "/assets/a.css"],
    ["/../index.html", "/index.html"],
  ])("answers %s with %s", (path, file) => {
    const r = answer(root, path);
    expect(r.status).toBe(200);
    const expected = answer(root, file);
    expect(r.type).toBe(expected.type);
    if (r.type !== "text/html") expect(r.body.equals(expected.body)).toBe(true);
  });

  it("puts the policy with a nonce and the hashes on pages only", () => {
    const page = answer(root, "/");
    const nonce = /nonce="(\d+)"/.exec(page.body.toString())![1];
    expect(page.csp).toContain(`'nonce-${nonce}'`);
    expect(page.csp).toContain(hashSource("export {};"));
    expect(page.csp).toContain(hashSource("")); // the page's one script element has no inline text
    expect(answer(root, "/").body.toString()).not.toContain(nonce);
    expect(answer(root, "/assets/a.css").csp).toBeUndefined();
  });
});
