// The page's content-security policy as the app serves it. The policy text
// and the nonce placeholders are read from the shell's own sources, so the
// browser tests can never run under a policy the app does not have.
import { createHash, randomBytes } from "node:crypto";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

const SHELL_DIR = fileURLToPath(new URL("../../../src/shell/", import.meta.url));

// The concatenated string literals right after `<name> =`.
function cppStringConstant(file: string, name: string): string {
  const source = readFileSync(SHELL_DIR + file, "utf8");
  const start = source.search(new RegExp(`\\b${name}\\s*=`));
  if (start < 0) throw new Error(`${name} is not defined in src/shell/${file}`);
  const literal = /^\s*"((?:[^"\\\n]|\\.)*)"/;
  let rest = source.slice(source.indexOf("=", start) + 1);
  const parts: string[] = [];
  for (let m = literal.exec(rest); m; m = literal.exec(rest)) {
    parts.push(JSON.parse(`"${m[1]}"`) as string);
    rest = rest.slice(m[0].length);
  }
  if (parts.length === 0 || !/^\s*;/.test(rest)) throw new Error(`${name} in src/shell/${file} is not a string constant`);
  return parts.join("");
}

/** The policy the app context configures (before per-page nonces and hashes). */
export function appPolicy(): string {
  return cppStringConstant("context.cpp", "kCsp");
}

export function noncePlaceholders(): { script: string; style: string } {
  return {
    script: cppStringConstant("scheme.hpp", "kScriptNoncePlaceholder"),
    style: cppStringConstant("scheme.hpp", "kStyleNoncePlaceholder"),
  };
}

/** A content-security hash source of a text: 'sha256-<base64>'. */
export function hashSource(text: string | Buffer): string {
  return `'sha256-${createHash("sha256").update(text).digest("base64")}'`;
}

/** The inline text of every script element of a page, in document order. */
export function inlineScripts(html: string): string[] {
  const out: string[] = [];
  for (const m of html.matchAll(/<script\b[^>]*>([\s\S]*?)<\/script/gi)) out.push(m[1]);
  return out;
}

function randomNonce(): string {
  return randomBytes(8).readBigUInt64LE().toString();
}

/**
 * What the shell does to a page it serves: every nonce placeholder becomes a
 * fresh number, and the policy's script-src gains the script nonces and the
 * hash sources, its style-src the style nonces (each with 'self').
 */
export function pagePolicy(
  policy: string,
  html: string,
  scriptHashes: string[],
  nonce: () => string = randomNonce,
): { html: string; policy: string } {
  const directives = policy
    .split(";")
    .map((d) => d.trim().split(/[ \t]+/).filter(Boolean))
    .filter((d) => d.length > 0)
    .map(([name, ...sources]) => ({ name, sources }));

  const placeholders = noncePlaceholders();
  const replace = (placeholder: string): string[] => {
    const used: string[] = [];
    html = html.split(placeholder).reduce((acc, part) => {
      const n = nonce();
      used.push(n);
      return `${acc}${n}${part}`;
    });
    return used;
  };
  const extend = (name: string, nonces: string[], hashes: string[]) => {
    if (nonces.length === 0 && hashes.length === 0) return;
    let d = directives.find((x) => x.name === name);
    if (!d) directives.push((d = { name, sources: [] }));
    if (!d.sources.includes("'self'")) d.sources.unshift("'self'");
    d.sources.push(...nonces.map((n) => `'nonce-${n}'`), ...hashes);
  };
  extend("script-src", replace(placeholders.script), scriptHashes);
  extend("style-src", replace(placeholders.style), []);
  return { html, policy: directives.map((d) => [d.name, ...d.sources].join(" ")).join("; ") };
}
