// @vitest-environment jsdom
// What re-renders while an answer streams, in the whole App against the fake
// back end: the streamed view and the status line do, at every paced step;
// the closed drawers, the header and the action bar do not.
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import { createElement, type ComponentType } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { scriptAppStart } from "../../test/harness/app";
import { FakeBackend } from "../../test/harness/backend";
import { CAPTURE, codingAnswer, pieces, problem } from "../../test/flows";
import { InfoPanel } from "../drawers/InfoPanel";
import { SettingsPanel } from "../drawers/SettingsPanel";
import { resetBridgeForTests } from "../shell/bridge";
import { App } from "./App";

const renders = new Map<string, number>();
const streamedLengths: number[] = [];

/** `component`, counting each time it renders under `name`. */
function counted<P extends object>(name: string, component: ComponentType<P>): ComponentType<P> {
  return (props: P) => {
    renders.set(name, (renders.get(name) ?? 0) + 1);
    return createElement(component, props);
  };
}

vi.mock("./frame/Headers", async (original) => {
  const m = await original<typeof import("./frame/Headers")>();
  return { ...m, MainHeader: counted("MainHeader", m.MainHeader) };
});
vi.mock("./frame/ActionBar", async (original) => {
  const m = await original<typeof import("./frame/ActionBar")>();
  return { ...m, ActionBar: counted("ActionBar", m.ActionBar) };
});
vi.mock("./frame/Notices", async (original) => {
  const m = await original<typeof import("./frame/Notices")>();
  return { ...m, StatusLine: counted("StatusLine", m.StatusLine) };
});
vi.mock("./frame/solutionViews", async (original) => {
  const m = await original<typeof import("./frame/solutionViews")>();
  const View = m.AnswerSections;
  return {
    ...m,
    AnswerSections: counted("AnswerSections", (p: Parameters<typeof View>[0]) => {
      if (!p.solution) streamedLengths.push(p.streamingContent?.length ?? 0);
      return createElement(View, p);
    }),
  };
});

const drawers = { SettingsPanel: counted("SettingsPanel", SettingsPanel), InfoPanel: counted("InfoPanel", InfoPanel) };

let backend: FakeBackend;
let detach: () => void;

beforeEach(() => {
  resetBridgeForTests();
  backend = new FakeBackend();
  detach = backend.attachWindow(window);
  scriptAppStart(backend);
  backend.reply("set_always_on_top", null).reply("send_problem_event", null);
  renders.clear();
  streamedLengths.length = 0;
});

afterEach(() => {
  cleanup();
  detach();
  resetBridgeForTests();
});

describe("while an answer streams", () => {
  it("only the streamed view and the status line render again", async () => {
    render(<App drawers={drawers} />);
    const fullscreen = await screen.findByRole("button", { name: /^Fullscreen/ }, { timeout: 5000 });
    // The answer's code is long enough for some fifty paced steps.
    const answer = codingAnswer(Array.from({ length: 60 }, (_, i) => `line_${i} = ${i} * 2  # step`).join("\n"));
    const text = JSON.stringify(answer, null, 2);
    backend.reply("capture_fullscreen", CAPTURE).reply("extract_problem", problem());
    const generation = backend.hold("generate_solution");

    await act(async () => fullscreen.click());
    await act(async () => void (await generation.called));
    await waitFor(() => expect(screen.getByText("Generating...")).toBeTruthy());

    renders.clear();
    for (const piece of pieces(text, 20)) await act(() => backend.emit("generate:chunk", { content: piece }));
    // Every step of the pacer is drawn, up to the whole text.
    await waitFor(() => expect(streamedLengths.at(-1)).toBe(text.length), { timeout: 10_000 });
    const during = Object.fromEntries(renders);

    expect(during.AnswerSections).toBeGreaterThan(20);
    expect(during.StatusLine).toBeGreaterThan(20);
    expect({
      SettingsPanel: during.SettingsPanel ?? 0,
      InfoPanel: during.InfoPanel ?? 0,
      MainHeader: during.MainHeader ?? 0,
      ActionBar: during.ActionBar ?? 0,
    }).toEqual({ SettingsPanel: 0, InfoPanel: 0, MainHeader: 0, ActionBar: 0 });

    await act(async () => generation.resolve(answer));
    await screen.findByText("Solution generated!", undefined, { timeout: 5000 });
  }, 30_000);
});
