import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openPage, type PageSession } from "../../../test/harness/browser";
import { decodePng } from "../../../test/harness/png";

let s: PageSession;

beforeAll(async () => {
  s = await openPage({ viewport: { width: 900, height: 700 } });
  await s.mount("app/frame/Glow", "Glow");
});

afterAll(async () => {
  await s.close();
});

// The two blurred inset shadows the glow is drawn in place of.
const shadows = (colour: string) =>
  `inset 0 0 25px 5px color-mix(in srgb, ${colour} 50%, transparent), inset 0 0 50px 25px color-mix(in srgb, ${colour} 25%, transparent)`;

describe("the workflow glow", () => {
  it.each([
    ["GitHubDark", "generating", "--theme-info"],
    ["GitHubDark", "solution", "--theme-success"],
    ["GitHubDark", "locked", "--theme-danger"],
    ["Paper", "extracting", "--theme-warning"],
    ["Paper", "refreshed", "--refreshed-glow"],
  ])("looks as the blurred shadows did: %s, %s", async (theme, state, colour) => {
    await s.page.evaluate(
      ([theme, state, shadows]) => {
        document.documentElement.dataset.theme = theme;
        const glow = document.querySelector(".workflow-glow")!;
        const box = (id: string) => {
          document.getElementById(id)?.remove();
          const el = document.createElement("div");
          el.id = id;
          el.className = `app-view workflow-border workflow-border--${state}`;
          el.style.cssText = "position: fixed; top: 0; width: 400px; height: 300px; transition: none";
          document.body.appendChild(el);
          return el;
        };
        box("drawn").appendChild(glow);
        const glowed = document.getElementById("drawn")!;
        glowed.style.left = "0";
        const ref = box("shadowed");
        ref.style.left = "450px";
        ref.style.boxShadow = shadows;
        // No transition: the colours as they stay.
        (glow as HTMLElement).style.transition = "none";
      },
      [theme, state, shadows(`var(${colour})`)] as const,
    );
    const [a, b] = [
      decodePng(await s.page.locator("#drawn").screenshot()),
      decodePng(await s.page.locator("#shadowed").screenshot()),
    ];
    const middle = a.at(200, 150);
    let most = 0;
    let strong = 0;
    for (let y = 0; y < a.height; y++)
      for (let x = 0; x < a.width; x++) {
        const [p, q] = [a.at(x, y), b.at(x, y)];
        for (let k = 0; k < 3; k++) most = Math.max(most, Math.abs(p[k] - q[k]));
        if ([0, 1, 2].some((k) => Math.abs(p[k] - middle[k]) > 20)) strong++;
      }
    // Within a few levels of 255 anywhere: what a blur's own rounding gives.
    expect(most).toBeLessThanOrEqual(8);
    // And it is there: a band of pixels well off the middle's colour.
    expect(strong).toBeGreaterThan(5000);
  });
});
