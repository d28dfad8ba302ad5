// The demo answers the app ships (public/demo), for tables that run over
// every one of them: [folder/file, text] pairs, coding first. A folder that
// is missing or holds no answer throws, so such a table fails instead of
// passing with no case.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

// Paths, not URLs: under jsdom the URL class is the page's, which Node's file functions refuse.
const root = join(dirname(fileURLToPath(import.meta.url)), "../../../public/demo");

export function demoAnswers(): (readonly [name: string, text: string])[] {
  return ["coding", "system-design"].flatMap((dir) => {
    const files = readdirSync(join(root, dir)).filter((f) => f !== "manifest.json");
    if (files.length === 0) throw new Error(`public/demo/${dir} holds no demo answer`);
    return files.map((f) => [`${dir}/${f}`, readFileSync(join(root, dir, f), "utf8")] as const);
  });
}
