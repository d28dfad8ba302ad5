// Debug and enhance passes in the whole App against the fake back end: the
// solution on screen stays while the revision streams, the status line shows
// the progress (never above 95 %), the counter counts passes up to five.
import { describe, expect, it } from "vitest";
import { scriptAppStart } from "../../test/harness/app";
import { usePage } from "../../test/harness/browser";
import { APP_TEST_MS, CAPTURE, codingAnswer, demoAnswer, problem } from "../../test/flows";
import type { GeneratedSolution } from "../shell/types/solution";

const s = usePage({ per: "test" });

const status = () => s.page.locator(".status-line");
const group = (name: "Solve" | "Debug" | "Enhance") => s.page.getByRole("group", { name });
const groupButton = (name: "Solve" | "Debug" | "Enhance", label: string) =>
  group(name).getByRole("button", { name: new RegExp(`^${label}`) });

/** The App with `answer` on screen after a full-screen solve. */
async function solved(answer: GeneratedSolution, mode: "coding" | "system-design" = "coding") {
  const settings = scriptAppStart(s.backend) as { ui: { mode: string } };
  settings.ui.mode = mode;
  s.backend
    .reply("send_problem_event", null)
    .reply("capture_fullscreen", CAPTURE)
    .replyOnce("extract_problem", problem())
    .replyOnce("generate_solution", answer);
  await s.gotoApp();
  await groupButton("Solve", "Fullscreen").click();
  await s.page.getByText("Solution Ready").waitFor();
}

describe("debug passes", { timeout: APP_TEST_MS }, () => {
  it("revise the coding solution on screen, with the progress capped at 95 %, five times at most", async () => {
    const first = codingAnswer("def first(): pass");
    await solved(first);
    const newProblem = problem("Two Sum, failing test: [3,3]");
    s.backend.replyOnce("extract_problem", newProblem);
    const pass = s.backend.hold("debug_solution");
    await groupButton("Debug", "Fullscreen").click();
    expect((await pass.called).args).toEqual({
      previousSolution: first,
      newProblem,
      model: "gpt-5.4",
      language: "English",
      programmingLanguage: "python",
    });
    const size = JSON.stringify(first).length;
    await s.backend.emit("debug:chunk", { content: "x".repeat(Math.round(size * 1.25 * 0.4)) });
    await status().getByText("(~40%)").waitFor();
    expect(await status().innerText()).toContain("Debugging Solution: Generating...");
    // The solution stays on screen while the revision streams.
    expect(await s.page.locator("main pre").innerText()).toContain("def first(): pass");
    await s.backend.emit("debug:chunk", { content: "x".repeat(size * 2) });
    await status().getByText("(~95%)").waitFor();
    await s.snap("debug-progress");
    // The fallback model answers afresh: its progress starts from nothing.
    await s.backend.emit("debug:status", { phase: "fallback", model: "claude-opus-4-6", primary_model: "gpt-5.4", error: "overloaded" });
    await status().getByText("(~95%)").waitFor({ state: "detached" });
    await s.backend.emit("debug:chunk", { content: "x".repeat(Math.round(size * 1.25 * 0.2)) });
    await status().getByText("(~20%)").waitFor();
    pass.resolve(codingAnswer("def second(): pass"));
    await s.page.getByText("Solution updated!").waitFor();
    expect(await s.page.locator("main pre").innerText()).toContain("def second(): pass");
    expect(await s.page.getByText("1/5").count()).toBe(1);
    expect(await s.page.locator(".workflow-border--refreshed").count()).toBe(1);

    for (let n = 2; n <= 5; n++) {
      s.backend.replyOnce("extract_problem", newProblem).replyOnce("debug_solution", codingAnswer(`def pass_${n}(): pass`));
      await groupButton("Debug", "Fullscreen").click();
      await s.page.locator("main pre", { hasText: `pass_${n}` }).waitFor();
    }
    await s.page.getByText("Max Reached").waitFor();
    expect(await groupButton("Debug", "Fullscreen").isDisabled()).toBe(true);
    expect(await groupButton("Debug", "Clipboard").isDisabled()).toBe(true);
    expect(await s.page.locator(".workflow-border--locked").count()).toBe(1);
    await s.snap("debug-max-reached");

    // The sixth attempt, by hotkey: refused without a call.
    const captures = s.backend.calls("capture_fullscreen").length;
    await s.backend.emit("hotkey-triggered", { action: "captureFull", state: "pressed" });
    await status().getByText("Max iterations reached (5). Reset to start fresh.").waitFor();
    expect(s.backend.calls("capture_fullscreen")).toHaveLength(captures);
    expect(s.backend.calls("debug_solution")).toHaveLength(5);
    // Passes send no usage event; the solve did.
    expect(s.backend.calls("send_problem_event")).toHaveLength(1);
  });

  it("a failed pass keeps the solution on screen", async () => {
    const first = codingAnswer("def first(): pass");
    await solved(first);
    s.backend.replyOnce("extract_problem", problem()).failOnce("debug_solution", "Claude API key required for model 'claude-opus-4-6'. Add it in Settings → LLM → Claude API Key.");
    await groupButton("Debug", "Fullscreen").click();
    await s.page.getByRole("alertdialog").waitFor();
    expect(await s.page.locator(".error-toast__message").innerText()).toBe(
      "Debug failed: Claude API key required for model 'claude-opus-4-6'. Add it in Settings → LLM → Claude API Key.",
    );
    expect(await s.page.locator(".error-toast__resolution").innerText()).toBe("💡 Check your API key in Settings and try again.");
    await s.page.getByRole("button", { name: "OK" }).click();
    expect(await s.page.locator("main pre").innerText()).toContain("def first(): pass");
    expect(await s.page.getByText("0/5").count()).toBe(1);
  });
});

describe("enhance passes", { timeout: APP_TEST_MS }, () => {
  it("revise the design on screen from the clipboard", async () => {
    const design = demoAnswer("system-design/design-url-shortener.concise.junior.json");
    await solved(design, "system-design");
    const feedback = problem("Add multi-region");
    s.backend.reply("read_clipboard", "Interviewer: what about two regions?").replyOnce("extract_problem_from_text", feedback);
    const pass = s.backend.hold("enhance_solution");
    await groupButton("Enhance", "Clipboard").click();
    expect((await pass.called).args).toEqual({
      previousSolution: design,
      newProblem: feedback,
      model: "gpt-5.4",
      language: "English",
      designLevel: "Senior",
    });
    expect(s.backend.calls("extract_problem_from_text")[0].args).toEqual({
      text: "Interviewer: what about two regions?",
      model: "gpt-5.4",
      language: "English",
      mode: "system-design",
    });
    await s.backend.emit("enhance:chunk", { content: "{" });
    await status().getByText("Enhancing Design: Generating...").waitFor();
    pass.resolve({ ...design, title: "URL Shortener, in two regions" });
    await s.page.getByText("Design updated!").waitFor();
    await s.page.getByText("URL Shortener, in two regions").waitFor();
    expect(await s.page.getByText("1/5").count()).toBe(1);
    // The key line under a design names the diagram key.
    expect(await s.page.locator(".key-line").innerText()).toContain("Diagram:");
    await s.snap("enhance-updated");
  });
});
