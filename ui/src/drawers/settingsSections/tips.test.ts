import { describe, expect, it } from "vitest";
import { NO_TIPS, toggledTips, type Tip, type Tips } from "./tips";

const open = (...tips: Tip[]): Tips => ({ ...NO_TIPS, ...Object.fromEntries(tips.map((t) => [t, true])) });

describe("toggledTips", () => {
  it.each<[string, Tips, Tip, Tips]>([
    ["opens a note", NO_TIPS, "ai", open("ai")],
    ["closes an open note", open("ai"), "ai", NO_TIPS],
    ["the AI note closes the privacy note", open("privacy", "legend", "wayland"), "ai", open("ai", "legend", "wayland")],
    ["the legend closes the AI and privacy notes", open("ai", "privacy", "wayland"), "legend", open("legend", "wayland")],
    ["the Wayland note closes the privacy and AI notes", open("ai", "privacy", "legend"), "wayland", open("wayland", "legend")],
    ["the privacy note closes the AI note", open("ai", "legend", "wayland"), "privacy", open("privacy", "legend", "wayland")],
  ])("%s", (_name, before, tip, after) => {
    expect(toggledTips(before, tip)).toEqual(after);
  });
});
