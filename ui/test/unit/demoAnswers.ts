// The demo answers the app ships (public/demo), for tables that run over
// every one of them: [folder/file, text] pairs, coding first. A folder that
// is missing or holds no answer throws, so such a table fails instead of
// passing with no case.
import { readdirSync, readFileSync } from "node:fs";

const root = new URL("../../../public/demo/", import.meta.url);

export function demoAnswers(): (readonly [name: string, text: string])[] {
  return ["coding", "system-design"].flatMap((dir) => {
    const files = readdirSync(new URL(dir, root)).filter((f) => f !== "manifest.json");
    if (files.length === 0) throw new Error(`public/demo/${dir} holds no demo answer`);
    return files.map((f) => [`${dir}/${f}`, readFileSync(new URL(`${dir}/${f}`, root), "utf8")] as const);
  });
}
