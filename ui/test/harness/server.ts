// A loopback server for a built UI folder that answers like the app's own
// scheme: the same path fallbacks, content types and, for pages, the app's
// content-security policy with fresh nonces and the script hash sources.
import { readFileSync, readdirSync, statSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { extname, join } from "node:path";
import { appPolicy, hashSource, inlineScripts, pagePolicy } from "./policy";

const CONTENT_TYPES: Record<string, string> = {
  ".html": "text/html",
  ".htm": "text/html",
  ".js": "text/javascript",
  ".mjs": "text/javascript",
  ".css": "text/css",
  ".json": "application/json",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".ico": "image/x-icon",
  ".jpg": "image/jpeg",
  ".jpeg": "image/jpeg",
  ".webp": "image/webp",
  ".gif": "image/gif",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
  ".ttf": "font/ttf",
  ".wasm": "application/wasm",
  ".txt": "text/plain",
  ".map": "application/json",
};

export interface PageServer {
  /** "http://127.0.0.1:<port>", no trailing slash. */
  url: string;
  close(): Promise<void>;
}

function readFile(root: string, path: string): Buffer | null {
  // Paths are looked up, never resolved: nothing outside the folder answers.
  if (path.split("/").some((part) => part === ".." || part === ".")) return null;
  try {
    const full = join(root, path);
    return statSync(full).isFile() ? readFileSync(full) : null;
  } catch {
    return null;
  }
}

// The hash sources of every script file under /assets/.
function scriptHashes(root: string): string[] {
  let names: string[];
  try {
    names = readdirSync(join(root, "assets")).sort();
  } catch {
    return [];
  }
  return names
    .filter((n) => n.endsWith(".js") || n.endsWith(".mjs"))
    .map((n) => hashSource(readFileSync(join(root, "assets", n))));
}

export function answer(root: string, requestPath: string): { status: number; type: string; body: Buffer; csp?: string } {
  let path = requestPath;
  if (path.endsWith("/")) path = path.slice(0, -1);
  try {
    path = decodeURIComponent(path);
  } catch {
    // malformed escapes stay as they are
  }
  if (path.startsWith("/")) path = path.slice(1);
  if (path === "") path = "index.html";

  for (const candidate of [path, `${path}.html`, `${path}/index.html`, "index.html"]) {
    const body = readFile(root, candidate);
    if (!body) continue;
    const type = CONTENT_TYPES[extname(candidate).toLowerCase()] ?? "application/octet-stream";
    if (type !== "text/html") return { status: 200, type, body };
    const html = body.toString("utf8");
    const hashes = [...scriptHashes(root), ...inlineScripts(html).map((s) => hashSource(s))];
    const page = pagePolicy(appPolicy(), html, hashes);
    return { status: 200, type, body: Buffer.from(page.html), csp: page.policy };
  }
  return { status: 404, type: "text/plain", body: Buffer.from("Not found") };
}

/** Serves `root` on 127.0.0.1 at a free port. */
export async function startPageServer(root: string): Promise<PageServer> {
  const server: Server = createServer((req, res) => {
    if (req.method !== "GET" && req.method !== "HEAD") {
      res.writeHead(405).end();
      return;
    }
    const target = new URL(req.url ?? "/", "http://localhost");
    const r = answer(root, target.pathname);
    const headers: Record<string, string> = { "Content-Type": r.type, "Content-Length": String(r.body.length) };
    if (r.csp) headers["Content-Security-Policy"] = r.csp;
    res.writeHead(r.status, headers);
    res.end(req.method === "HEAD" ? undefined : r.body);
  });
  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => resolve());
  });
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
