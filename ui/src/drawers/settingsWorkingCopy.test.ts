import { describe, expect, it } from "vitest";
import { defaultSettings } from "../../test/settings";
import type { Settings } from "../shell/types/settings";
import { withLlm, withUi } from "./settingsEdits";
import { initialWorkingCopy, workingCopyStep, type WorkingCopy, type WorkingCopyEvent } from "./settingsWorkingCopy";

const saved = withUi(defaultSettings(), { codingTheme: "Dracula", windowX: 10, windowY: 20 });
const defaults = defaultSettings();
const edited = withLlm(saved, { language: "French" });

/** The copy after a sequence of events from the drawer's creation with `saved`. */
function after(...events: WorkingCopyEvent[]): WorkingCopy {
  return events.reduce(workingCopyStep, initialWorkingCopy(saved));
}

const opened: WorkingCopyEvent = { type: "opened", settings: saved };
const defaultsIn: WorkingCopyEvent = { type: "defaults", defaults };
const edit = (copy: Settings): WorkingCopyEvent => ({ type: "edited", copy });

describe("workingCopyStep", () => {
  it.each<[string, WorkingCopyEvent[], Partial<WorkingCopy>]>([
    ["created: the saved record, nothing known yet", [], { working: saved, dirty: false, atDefaults: false, snapshot: null }],
    ["opened: a clean copy with the opening theme", [opened], { working: saved, dirty: false, snapshot: { codingTheme: "Dracula", designTheme: "Paper", mode: "coding" } }],
    ["an edit makes it dirty", [opened, edit(edited)], { working: edited, dirty: true }],
    ["an edit back to the saved values is clean again", [opened, edit(edited), edit(saved)], { working: saved, dirty: false }],
    ["a mode switch or a window move alone is not dirty", [opened, edit(withUi(saved, { mode: "system-design", windowX: 99 }))], { dirty: false }],
    ["the defaults arrive: the opened record is not at them", [opened, defaultsIn], { defaults, atDefaults: false }],
    ["the defaults arrive for a record at the defaults", [{ type: "opened", settings: defaults }, defaultsIn], { atDefaults: true }],
    ["an edit to the defaults' values is at the defaults", [opened, defaultsIn, edit(defaults)], { atDefaults: true, dirty: true }],
    ["before the defaults arrive nothing is at them", [opened, edit(defaults)], { atDefaults: false }],
    ["a reset is at the defaults whatever it kept", [opened, { type: "reset", copy: edited }], { working: edited, atDefaults: true, dirty: true }],
    ["a save leaves the copy and makes it clean", [opened, edit(edited), { type: "saved" }], { working: edited, dirty: false }],
    ["a discard goes back to the saved record", [opened, edit(edited), { type: "discarded", settings: saved }], { working: saved, dirty: false }],
    ["a reopening drops the edits", [opened, edit(edited), opened], { working: saved, dirty: false }],
    ["opened without settings: no copy to draw", [{ type: "opened", settings: null }], { working: null, dirty: false }],
  ])("%s", (_name, events, expected) => {
    expect(after(...events)).toMatchObject(expected);
  });

  it("a closed drawer takes a copy to draw only when it has none", () => {
    const none = workingCopyStep(initialWorkingCopy(null), { type: "closed", settings: null });
    expect(none.working).toBeNull();
    const taken = workingCopyStep(none, { type: "closed", settings: saved });
    expect(taken.working).toBe(saved);
    expect(workingCopyStep(taken, { type: "closed", settings: edited })).toBe(taken);
  });
});
