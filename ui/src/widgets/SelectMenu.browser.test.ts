// The select menu in the real page: groups, the default marker, bold digits,
// the description tooltip, and when the list closes.
import { describe, expect, it } from "vitest";
import { fn, usePage } from "../../test/harness/browser";

const groups = [
  {
    label: "Anthropic",
    textColor: "var(--theme-text)",
    options: [
      { value: "sonnet", label: "Claude: Sonnet 4", tags: "🎯9 · 🚀7", description: "Balanced quality and speed for most problems, with a long explanation" },
      { value: "haiku", label: "Claude: Haiku 3", tags: "🎯6 · 🚀10" },
    ],
  },
  {
    label: "OpenAI",
    textColor: "var(--theme-accent)",
    options: [{ value: "gpt", label: "GPT 4.1", description: "Fast" }],
  },
];
const flat = [{ value: "auto", label: "Auto" }];

const s = usePage();

const button = () => s.page.getByRole("button");
const listbox = () => s.page.getByRole("listbox");
const option = (name: string | RegExp) => s.page.getByRole("option", { name });

async function mountMenu(props: Record<string, unknown> = {}, theme = "GitHubDark") {
  await s.mount(
    "widgets/SelectMenu",
    "SelectMenu",
    { value: "sonnet", optionGroups: groups, onChange: fn("onChange"), style: { width: "340px" }, ...props },
    { bind: { value: "onChange" }, theme, style: { padding: "16px", height: "420px" } },
  );
}

describe("SelectMenu", () => {
  it("shows flat options, then the groups with upper-case headers, and chooses a row", async () => {
    await mountMenu({ options: flat, value: "auto" });
    await expect.poll(() => button().textContent()).toBe("Auto▼");
    await button().click();
    expect(await button().textContent()).toMatch(/▲$/);
    expect(await listbox().locator("[role=option], [role=presentation]").allInnerTexts()).toEqual([
      "Auto",
      "ANTHROPIC",
      "Claude: Sonnet 4\n🎯9 · 🚀7\nBalanced quality and speed for most problems, with a long explanation",
      "Claude: Haiku 3\n🎯6 · 🚀10",
      "OPENAI",
      "GPT 4.1\nFast",
    ]);
    const header = s.page.getByRole("presentation").first();
    expect(await header.evaluate((el) => getComputedStyle(el).fontWeight)).toBe("800");
    expect(await option("Auto").getAttribute("aria-selected")).toBe("true");

    await option(/Haiku/).click();
    expect(await s.calls("onChange")).toEqual([{ name: "onChange", args: ["haiku"] }]);
    expect(await listbox().count()).toBe(0);
    // With a flat list the selection is looked up there only: "haiku" is not in it.
    expect(await button().textContent()).toBe("Select...▼");
  });

  it("draws the label's head and its digits bold, the tags' digits bold", async () => {
    await mountMenu();
    expect(await button().locator("strong").allTextContents()).toEqual(["Claude", "4", "9", "7"]);
    await button().click();
    expect(await option(/GPT/).locator("strong").count()).toBe(0); // no ": " in the label
  });

  it("marks the default row, on its first line or at the end of its description", async () => {
    await mountMenu({ defaultValue: "haiku" });
    await button().click();
    const haiku = option(/Haiku/);
    expect(await haiku.locator("div").first().innerText()).toBe("Claude: Haiku 3\n🎯6 · 🚀10\ndefault");
    const look = await haiku.evaluate((el) => [getComputedStyle(el).color, getComputedStyle(el).fontWeight]);
    expect(look).toEqual([await s.cssColour("var(--theme-accent)"), "700"]);
    expect(await s.page.getByText("default", { exact: true }).count()).toBe(1);

    await mountMenu({ defaultValue: "sonnet" });
    await button().click();
    const descriptionLine = option(/Sonnet/).locator("div").nth(1);
    expect(await descriptionLine.innerText()).toMatch(/explanation\ndefault$/);

    for (const defaultValue of ["nothing", undefined]) {
      await mountMenu({ defaultValue });
      await button().click();
      expect(await s.page.getByText("default", { exact: true }).count()).toBe(0);
    }
  });

  it("closes on a press outside, not on one inside; the button toggles", async () => {
    await mountMenu();
    await button().click();
    await s.page.getByRole("presentation").first().click(); // a group header inside the list
    expect(await listbox().count()).toBe(1);
    await button().click();
    expect(await listbox().count()).toBe(0);
    await button().click();
    await s.page.mouse.click(700, 500);
    expect(await listbox().count()).toBe(0);
    expect(await s.calls("onChange")).toEqual([]);
  });

  it("shows a description's full text beside the pointer while it is over it", async () => {
    await mountMenu();
    await button().click();
    const description = s.page.getByText(/^Balanced quality/);
    const at = (await description.boundingBox())!;
    const [x, y] = [Math.round(at.x + 20), Math.round(at.y + 5)];
    await s.page.mouse.move(x, y);
    const tooltip = s.page.getByRole("tooltip");
    expect(await tooltip.textContent()).toBe(groups[0].options[0].description);
    const box = (await tooltip.boundingBox())!;
    expect([box.x, box.y]).toEqual([x + 14, y + 10]);
    await s.page.mouse.move(x, y - 30);
    expect(await tooltip.count()).toBe(0);
  });

  it("does not open when disabled", async () => {
    await mountMenu({ disabled: true });
    await button().click({ force: true });
    expect(await listbox().count()).toBe(0);
    expect(await button().evaluate((el) => [getComputedStyle(el).opacity, getComputedStyle(el).cursor])).toEqual([
      "0.5",
      "not-allowed",
    ]);
  });

  it.each(["GitHubDark", "Paper"])("looks right open in %s", async (theme) => {
    await mountMenu({ defaultValue: "haiku" }, theme);
    await button().click();
    await option(/GPT/).hover();
    await s.snap(`select-menu-${theme}`);
  });
});
