// Which catalogue problem a finished solution reports: the selected window's
// title first (a site page of a known problem), then the extracted title;
// for a design, its id or its title.
import { describe, expect, it } from "vitest";
import { codingAnswer, problem } from "../../test/flows";
import type { WindowInfo } from "../shell/commands/capture";
import type { GeneratedSolution } from "../shell/types/solution";
import { problemEventFor } from "./generate";

const window = (title: string): WindowInfo => ({ id: 1, title, app_name: "Chromium", x: 0, y: 0, width: 800, height: 600 });

describe("problemEventFor", () => {
  it.each([
    ["a site page of a known problem", window("Valid Parentheses - LeetCode"), "Two Sum", { problemId: "valid-parentheses", category: "coding" }],
    ["a window title without the site: the extracted title", window("Valid Parentheses - Notes"), "Two Sum", { problemId: "two-sum", category: "coding" }],
    ["no window: the extracted title", null, "Two Sum", { problemId: "two-sum", category: "coding" }],
    ["nothing known", window("Terminal"), "My own puzzle", null],
    ["no title at all", null, "", null],
  ])("a coding solution, %s", (_name, selectedWindow, title, expected) => {
    expect(problemEventFor({ selectedWindow, extractedProblem: problem(title) }, codingAnswer())).toEqual(expected);
  });

  it.each([
    ["its catalogue id", { id: "design-url-shortener", title: "Whatever" }, "design-url-shortener"],
    ["its title when the id is not a catalogue one", { id: "my-shortener", title: "Design a URL Shortener" }, "design-url-shortener"],
    ["nothing when neither is known", { id: "my-shortener", title: "My own design" }, null],
  ])("a design reports %s", (_name, fields, id) => {
    const solution = { type: "system_design", ...fields } as GeneratedSolution;
    expect(problemEventFor({ selectedWindow: null, extractedProblem: null }, solution)).toEqual(
      id ? { problemId: id, category: "system_design" } : null,
    );
  });
});
