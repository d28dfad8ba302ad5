// The solve flows in the whole App against the fake back end: capture,
// extraction, the streamed answer, the finished solution, and what a
// replaced job or a reset leaves behind.
import { describe, expect, it } from "vitest";
import { scriptAppStart, storedSettings } from "../../test/harness/app";
import { usePage } from "../../test/harness/browser";
import { decodePng, encodePng } from "../../test/harness/png";
import { APP_TEST_MS, APP_WAIT_MS, CAPTURE, codingAnswer, demoAnswer, pieces, problem } from "../../test/flows";

const s = usePage({ per: "test" });

const dataUrl = `data:image/png;base64,${CAPTURE.data}`;
const status = () => s.page.locator(".status-line__text");
const capturedScreen = () => s.page.getByRole("img", { name: "Captured screen" });
/** The size of the capture preview's bitmap, once it has been drawn. */
const drawnPreview = (selector: string) =>
  s.page
    .waitForFunction((sel) => {
      const canvas = document.querySelector<HTMLCanvasElement>(sel);
      return canvas && canvas.width > 0 ? [canvas.width, canvas.height] : null;
    }, selector)
    .then((handle) => handle.jsonValue() as Promise<[number, number]>);
const headings = () => s.page.locator("main section > h2").allInnerTexts();
/** The Solve group's buttons ("Fullscreen F", …). */
const solve = (label: "Window" | "Fullscreen" | "Clipboard") =>
  s.page.getByRole("group", { name: "Solve" }).getByRole("button", { name: new RegExp(`^${label}`) });

/**
 * The page's animations that run without end, by name (a CSS animation's,
 * or a script's id): the streaming looks and spinners, which are redrawn on
 * the CPU every frame.
 */
const endless = () =>
  s.page.evaluate(() =>
    document
      .getAnimations()
      .filter((a) => a.playState === "running" && a.effect?.getComputedTiming().iterations === Infinity)
      .map((a) => (a as CSSAnimation).animationName ?? a.id),
  );

async function openApp(settings?: unknown) {
  scriptAppStart(s.backend, settings ? { settings } : {});
  s.backend.reply("send_problem_event", null);
  await s.gotoApp();
  await solve("Fullscreen").waitFor();
}

/** A full-screen solve up to the answer being generated; the reply is held. */
async function generating() {
  await openApp();
  s.backend.reply("capture_fullscreen", CAPTURE).reply("extract_problem", problem());
  const generation = s.backend.hold("generate_solution");
  await solve("Fullscreen").click();
  await generation.called;
  return generation;
}

describe("a full-screen solve", { timeout: APP_TEST_MS }, () => {
  it("captures, extracts, streams the answer section by section and shows the finished solution", async () => {
    await openApp();
    s.backend.reply("capture_fullscreen", CAPTURE);
    const extraction = s.backend.hold("extract_problem");
    const generation = s.backend.hold("generate_solution");
    await solve("Fullscreen").click();

    expect((await extraction.called).args).toEqual({ imageData: dataUrl, model: "gpt-5.4", language: "English", mode: "coding" });
    // The capture, dimmed under the spinner, while the problem is read.
    await s.page.getByText("Extracting...").waitFor();
    expect(await status().innerText()).toBe("Extracting problem...");
    await capturedScreen().waitFor();
    expect(await drawnPreview(".processing-view__image")).toEqual([CAPTURE.width, CAPTURE.height]);
    expect(await s.page.locator(".workflow-border--extracting").count()).toBe(1);
    await s.snap("solve-extracting");
    extraction.resolve(problem());

    const call = await generation.called;
    expect(call.args).toEqual({
      problem: problem(),
      mode: "coding",
      model: "gpt-5.4",
      language: "English",
      programmingLanguage: "python",
      designLevel: "Senior",
      verbosity: "normal",
    });
    expect(await status().innerText()).toBe("Generating Code solution...");

    // Text that is no record yet: the placeholder with the size so far.
    const answer = codingAnswer();
    const text = JSON.stringify(answer, null, 2);
    await s.backend.emit("generate:chunk", { content: text.slice(0, 5) });
    await s.page.getByText("Writing... 0KB").waitFor();
    const [first, ...rest] = pieces(text.slice(5), 6);
    await s.backend.emit("generate:chunk", { content: first });
    await s.page.getByRole("heading", { name: "Code" }).waitFor();
    expect(await s.page.getByText("Generating...").count()).toBeGreaterThan(0); // the badge
    for (const p of rest) await s.backend.emit("generate:chunk", { content: p });
    await s.page.getByRole("heading", { name: "Complexity" }).waitFor();
    await s.snap("solve-streaming");
    expect(await endless()).toContain("streaming-breathe");
    generation.resolve(answer);

    await s.page.getByText("Solution Ready").waitFor();
    expect(await status().innerText()).toBe("Solution generated!");
    // Nothing keeps drawing once the answer is finished.
    expect(await endless()).toEqual([]);
    expect(await headings()).toEqual(["Code", "Complexity", "Explanation", "Edge Cases", "Assumptions"]);
    expect(await s.page.getByText("0/5").count()).toBe(1);
    expect(await s.page.locator(".workflow-border--solution").count()).toBe(1);
    // The catalogue knows the extracted title.
    expect((await s.backend.waitForCall("send_problem_event", 1, APP_WAIT_MS)).args).toEqual({ problemId: "two-sum", category: "coding" });
    // Under a coding solution: the Debug group and the key line.
    await s.page.getByRole("group", { name: "Debug" }).waitFor();
    expect(await s.page.locator(".key-line").innerText()).toContain("Scroll:");
    await s.snap("solve-finished");
  });

  it("shows a full-HD capture whole under the spinner, shrunk once to its box", async () => {
    // Red left, blue right, a green band along the bottom.
    const [width, height] = [1920, 1080];
    const png = encodePng(width, height, (x, y) => (y >= 980 ? [40, 200, 40] : x < 960 ? [220, 40, 40] : [40, 40, 220]));
    await openApp();
    s.backend.reply("capture_fullscreen", { ...CAPTURE, data: png.toString("base64"), width, height });
    s.backend.hold("extract_problem");
    await solve("Fullscreen").click();
    await capturedScreen().waitFor();

    // The bitmap holds the pixels the box shows, in the capture's shape.
    const [drawnWidth, drawnHeight] = await drawnPreview(".processing-view__image");
    const box = (await capturedScreen().boundingBox())!;
    const scale = await s.page.evaluate(() => window.devicePixelRatio);
    expect(drawnWidth).toBeLessThan(width);
    expect(Math.max(drawnWidth / (box.width * scale), drawnHeight / (box.height * scale))).toBeCloseTo(1, 2);
    expect(drawnWidth / drawnHeight).toBeCloseTo(width / height, 1);

    // What the box shows: each part of the capture where it lies, dimmed,
    // the spinner's overlay in the middle apart.
    const shot = decodePng(await capturedScreen().screenshot());
    const left = (shot.width - (shot.height * width) / height) / 2;
    const at = (fx: number, fy: number) => shot.at(Math.round(left + (shot.width - 2 * left) * fx), Math.round(shot.height * fy));
    const [red, blue, green] = [at(0.15, 0.3), at(0.85, 0.3), at(0.5, 0.97)];
    expect(red[0] - red[2]).toBeGreaterThan(60);
    expect(blue[2] - blue[0]).toBeGreaterThan(60);
    expect(green[1] - Math.max(green[0], green[2])).toBeGreaterThan(60);
    expect(Math.max(...red.slice(0, 3))).toBeLessThan(220);
    await s.snap("solve-extracting-full-hd");
  });
});

describe("a finished design answer", { timeout: APP_TEST_MS }, () => {
  it("leaves nothing drawing once its diagrams are drawn", async () => {
    const settings = storedSettings();
    settings.ui.mode = "system-design";
    await openApp(settings);
    const answer = demoAnswer("system-design/design-url-shortener.concise.junior.json");
    s.backend.reply("capture_fullscreen", CAPTURE).reply("extract_problem", problem("Design a URL Shortener"));
    const generation = s.backend.hold("generate_solution");
    await solve("Fullscreen").click();
    await generation.called;
    // The beginning of the answer streams; the reply brings the rest.
    await s.backend.emit("generate:chunk", { content: JSON.stringify(answer, null, 2).slice(0, 300) });
    await s.page.getByRole("heading", { name: "Title" }).waitFor();
    expect(await endless()).toContain("streaming-breathe");
    generation.resolve(answer);

    await s.page.getByText("Solution Ready").waitFor({ timeout: APP_WAIT_MS });
    await s.page.locator(".scrollable-diagram svg").first().waitFor({ timeout: APP_WAIT_MS });
    await expect.poll(endless, { timeout: APP_WAIT_MS }).toEqual([]);
  });
});

describe("the generation request", { timeout: APP_TEST_MS }, () => {
  it("goes out while the back end still numbers the page's listeners; the streamed answer reaches the view", async () => {
    await openApp();
    s.backend.reply("capture_fullscreen", CAPTURE).reply("extract_problem", problem());
    const listeners = [s.backend.hold("plugin:event|listen"), s.backend.hold("plugin:event|listen")];
    const generation = s.backend.hold("generate_solution");
    await solve("Fullscreen").click();
    expect((await Promise.all(listeners.map((l) => l.called))).map((c) => c.args.event)).toEqual(["generate:chunk", "generate:status"]);
    await generation.called;

    await s.backend.emit("generate:chunk", { content: JSON.stringify(codingAnswer(), null, 2) });
    listeners.forEach((l, i) => l.resolve(100 + i));
    await s.page.getByRole("heading", { name: "Code" }).waitFor();
    generation.resolve(codingAnswer());
    await s.page.getByText("Solution Ready").waitFor();
  });

  it("fails the solve when the back end refuses a listener", async () => {
    await openApp();
    s.backend.reply("capture_fullscreen", CAPTURE).reply("extract_problem", problem()).reply("generate_solution", codingAnswer());
    s.backend.failOnce("plugin:event|listen", "not allowed");
    await solve("Fullscreen").click();
    await s.page.getByText("Generation failed: not allowed").waitFor();
    await solve("Fullscreen").waitFor();
  });
});

/** Two display frames of the page: what arrived before has been handled. */
const settle = () => s.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

describe("take-over and reset", { timeout: APP_TEST_MS }, () => {
  it("a second solve takes the job over; the first one's late reply changes nothing", async () => {
    await openApp();
    s.backend.reply("capture_fullscreen", CAPTURE);
    const first = s.backend.hold("extract_problem");
    await solve("Fullscreen").click();
    await first.called;
    s.backend.replyOnce("extract_problem", problem("Valid Parentheses"));
    s.backend.replyOnce("generate_solution", codingAnswer("second_answer()"));
    await solve("Fullscreen").click();
    await s.page.getByText("Solution Ready").waitFor();

    first.resolve(problem("Two Sum"));
    await settle();
    expect(s.backend.calls("generate_solution")).toHaveLength(1);
    expect(s.backend.calls("generate_solution")[0].args.problem).toEqual(problem("Valid Parentheses"));
    expect(await s.page.locator("main pre").innerText()).toContain("second_answer()");
    expect(await status().innerText()).toBe("Solution generated!");
    expect(s.backend.calls("send_problem_event").map((c) => c.args)).toEqual([
      { problemId: "valid-parentheses", category: "coding" },
    ]);
  });

  it("a reset during the extraction goes home at once; the late reply is dropped and the extracting glow ends with it", async () => {
    await openApp();
    s.backend.reply("capture_fullscreen", CAPTURE);
    const extraction = s.backend.hold("extract_problem");
    await solve("Fullscreen").click();
    await extraction.called;
    await s.page.getByRole("button", { name: /^Reset/ }).click();
    expect(await status().innerText()).toBe("Session reset");
    await s.page.getByRole("button", { name: "Coding" }).waitFor();
    expect(await capturedScreen().count()).toBe(0);
    // Still waiting for the back end's answer.
    expect(await s.page.locator(".workflow-border--extracting").count()).toBe(1);

    extraction.resolve(problem());
    await s.page.locator(".workflow-border--extracting").waitFor({ state: "detached" });
    await settle();
    expect(s.backend.calls("generate_solution")).toEqual([]);
    expect(await status().innerText()).toBe("Session reset");
  });

  it("a reset while a large answer is being caught up with goes home at once; nothing more is drawn", async () => {
    await generating();
    // About 200 KB, far beyond what the pace shows in ten seconds: caught up with in larger steps.
    const code = Array.from({ length: 8_000 }, (_, i) => `value_${i} = compute(${i})`).join("\n");
    for (const p of pieces(JSON.stringify(codingAnswer(code), null, 2), 8)) await s.backend.emit("generate:chunk", { content: p });
    // The catch-up has begun (its first step goes beyond the pace's 50 characters), and has far to go.
    await s.page.getByText("value_2 = compute(2)").waitFor({ timeout: APP_WAIT_MS });
    expect(await s.page.getByText("value_7999 = compute(7999)").count()).toBe(0);
    await s.page.getByRole("button", { name: /^Reset/ }).click();
    expect(await status().innerText()).toBe("Session reset");
    await s.page.getByRole("button", { name: "Coding" }).waitFor();
    await settle();
    expect(await s.page.locator("main section").count()).toBe(0);
  });

  it("a fallback model's answer starts the streamed view afresh", async () => {
    const generation = await generating();
    await s.backend.emit("generate:chunk", { content: '{"type": "coding", "code": "FIRST_ATTEMPT = 1' });
    await s.page.getByText("FIRST_ATTEMPT").waitFor();
    await s.backend.emit("generate:status", {
      phase: "fallback",
      model: "claude-opus-4-6",
      primary_model: "gpt-5.4",
      error: "Streaming error: connection reset",
    });
    const answer = codingAnswer("fallback_answer = 2");
    for (const p of pieces(JSON.stringify(answer, null, 2), 4)) await s.backend.emit("generate:chunk", { content: p });
    await s.page.getByRole("heading", { name: "Assumptions" }).waitFor();
    const code = await s.page.locator("main pre").innerText();
    expect(code).toContain("fallback_answer = 2");
    expect(code).not.toContain("FIRST_ATTEMPT");
    generation.resolve(answer);
    await s.page.getByText("Solution Ready").waitFor();
  });
});

/**
 * Marks the scroll box around the answer's first section (`true`), or tells
 * whether it is the box marked before (`false`).
 */
const answerBox = (mark: boolean) =>
  s.page.locator("main section").first().evaluate((section, mark) => {
    const seen = window as unknown as { answerBox?: Element };
    let box = section.parentElement;
    while (box && getComputedStyle(box).overflowY !== "auto") box = box.parentElement;
    if (mark) seen.answerBox = box ?? undefined;
    return !!box && box === seen.answerBox;
  }, mark);

describe("the reading position", { timeout: APP_TEST_MS }, () => {
  it("stays where the reader was when the finished solution replaces the streamed view", async () => {
    const generation = await generating();
    const code = Array.from({ length: 60 }, (_, i) => `line_${i} = ${i}`).join("\n");
    const answer = codingAnswer(code);
    for (const p of pieces(JSON.stringify(answer, null, 2), 4)) await s.backend.emit("generate:chunk", { content: p });
    await s.page.getByRole("heading", { name: "Assumptions" }).waitFor();
    await s.page.locator(".solution-panel__content").evaluate((el) => (el.scrollTop = 300));
    generation.resolve(answer);
    await s.page.getByText("Solution Ready").waitFor();
    await expect.poll(() => s.page.locator(".solution-panel__content").evaluate((el) => el.scrollTop), { timeout: APP_WAIT_MS }).toBe(300);
  });

  it("is the streamed answer's own: the finished panel takes over the rows and items already drawn, as they are", async () => {
    const generation = await generating();
    const answer = { ...codingAnswer(Array.from({ length: 150 }, (_, i) => `line_${i} = ${i}`).join("\n")), explanation: Array.from({ length: 60 }, (_, i) => `Step ${i} of the **plan**`) };
    for (const p of pieces(JSON.stringify(answer, null, 2), 4)) await s.backend.emit("generate:chunk", { content: p });
    // Revealed at the pace: about 5 KB in five seconds; the explanation comes last.
    await s.page.getByText("Step 59 of the").waitFor({ timeout: 4 * APP_WAIT_MS });
    const drawn = () =>
      s.page.evaluate(() => {
        const seen = window as unknown as { drawn?: Element[] };
        const now = [...document.querySelectorAll("main pre .token-line"), ...document.querySelectorAll("main section[data-section='explanation'] li")];
        seen.drawn ??= now;
        return { rows: now.length, same: now.length === seen.drawn.length && now.every((el, i) => el === seen.drawn![i]) };
      });
    expect(await drawn()).toEqual({ rows: 210, same: true });
    generation.resolve(answer);
    await s.page.getByText("Solution Ready").waitFor({ timeout: APP_WAIT_MS });
    expect(await drawn()).toEqual({ rows: 210, same: true });
  });

  // A new scroll box would show its overlay scrollbar and fade it out, redrawn on the CPU for seconds.
  it.each(["coding", "system-design"] as const)("is kept in one scroll box from the streamed %s answer to the finished panel", async (mode) => {
    const settings = storedSettings();
    settings.ui.mode = mode;
    await openApp(settings);
    const answer = mode === "coding" ? codingAnswer() : demoAnswer("system-design/design-url-shortener.concise.junior.json");
    s.backend.reply("capture_fullscreen", CAPTURE).reply("extract_problem", problem());
    const generation = s.backend.hold("generate_solution");
    await solve("Fullscreen").click();
    await generation.called;
    await s.backend.emit("generate:chunk", { content: JSON.stringify(answer, null, 2).slice(0, 300) });
    await s.page.locator("main section").first().waitFor();
    expect(await answerBox(true)).toBe(true);
    generation.resolve(answer);

    await s.page.getByText("Solution Ready").waitFor({ timeout: APP_WAIT_MS });
    expect(await answerBox(false)).toBe(true);
    // The panel still fades in as it takes the answer over.
    expect(await s.page.locator(".solution-panel").evaluate((el) => getComputedStyle(el).animationName)).toBe("solution-panel-fade-in");
  });
});

type Script = (b: typeof s.backend) => void;

describe("failures", { timeout: APP_TEST_MS }, () => {
  const capture: Script = (b) => void b.reply("capture_fullscreen", CAPTURE);
  it.each<[string, "Fullscreen" | "Clipboard", Script, { status?: [string, string]; dialog?: [string, string]; locked?: boolean }]>([
    [
      "no problem on the screen",
      "Fullscreen",
      (b) => (capture(b), b.reply("extract_problem", problem("", false))),
      { status: ["error", "No problem found — make sure the problem statement is visible and try again"], locked: true },
    ],
    [
      "no problem in the clipboard",
      "Clipboard",
      (b) => b.reply("read_clipboard", "hello there").reply("extract_problem_from_text", problem("", false)),
      { status: ["error", "No problem found in clipboard — make sure you copied a problem statement"], locked: true },
    ],
    ["blanks in the clipboard", "Clipboard", (b) => b.reply("read_clipboard", "  \n\t "), { dialog: ["Clipboard is empty", "Copy a problem to clipboard first"] }],
    [
      "a clipboard without text",
      "Clipboard",
      (b) => b.fail("read_clipboard", "ContentNotAvailable: the clipboard is empty"),
      { status: ["warning", "Clipboard is empty"] },
    ],
    [
      "a clipboard that does not answer",
      "Clipboard",
      (b) => b.fail("read_clipboard", "the clipboard owner did not answer in time"),
      { dialog: ["Failed: the clipboard owner did not answer in time", "Copy a problem to clipboard first"] },
    ],
    [
      "a clipboard without an X display",
      "Clipboard",
      (b) => b.fail("read_clipboard", "Failed to access clipboard: no X display (DISPLAY is not set)"),
      {
        dialog: [
          "Failed: Failed to access clipboard: no X display (DISPLAY is not set)",
          "Clipboard capture needs an X display (XWayland), and none could be reached",
        ],
      },
    ],
    [
      "a capture that fails",
      "Fullscreen",
      (b) => b.fail("capture_fullscreen", "X11 error: BadMatch"),
      { dialog: ["Failed: X11 error: BadMatch", "Check permissions and try again"] },
    ],
    [
      "a generation error",
      "Fullscreen",
      (b) => (capture(b), b.reply("extract_problem", problem()).fail("generate_solution", "Rate limit: Please wait 2 seconds before generating again")),
      {
        dialog: [
          "Generation failed: Rate limit: Please wait 2 seconds before generating again",
          "💡 Rate limit reached. Please wait a moment and try again.",
        ],
      },
    ],
  ])("%s", async (_name, input, script, expected) => {
    await openApp();
    script(s.backend);
    await solve(input).click();
    if (expected.dialog) {
      await s.page.getByRole("alertdialog").waitFor();
      expect(await s.page.locator(".error-toast__message").innerText()).toBe(expected.dialog[0]);
      expect(await s.page.locator(".error-toast__resolution").innerText()).toBe(
        expected.dialog[1].startsWith("💡") ? expected.dialog[1] : `💡 ${expected.dialog[1]}`,
      );
      await s.page.getByRole("button", { name: "OK" }).click();
    } else {
      await s.page.locator(`.status-line--${expected.status![0]}`, { hasText: expected.status![1] }).waitFor();
    }
    // Back home: the Solve group again, the mode button only without the lock.
    await solve("Fullscreen").waitFor();
    await settle();
    expect(await s.page.locator(".workflow-border--locked").count()).toBe(expected.locked ? 1 : 0);
    expect(await s.page.getByRole("button", { name: "Coding" }).count()).toBe(expected.locked ? 0 : 1);
    // A failed capture of the screen leaves the image on the home view.
    if (input === "Fullscreen" && s.backend.calls("extract_problem").length > 0) {
      expect(await drawnPreview(".capture-preview canvas")).toEqual([CAPTURE.width, CAPTURE.height]);
    }
    expect(await s.page.locator(".processing-view").count()).toBe(0);
    if (expected.locked) await s.snap(`failure-${input.toLowerCase()}-locked`);
  });
});
