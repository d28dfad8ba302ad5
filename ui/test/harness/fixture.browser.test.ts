// Mounting components in the fixture page: properties, recording callbacks,
// controlled values, updates and themes.
import { expect, it } from "vitest";
import { fn, usePage } from "./browser";

const s = usePage();

it("lists the components of src/ and the probes", async () => {
  await s.mount("probe/Echo", "Echo", { value: 1 });
  const modules = await s.page.evaluate(() => window.__fixture!.modules());
  expect(modules).toContain("app/App");
  expect(modules).toContain("probe/Echo");
});

it("records callbacks, keeps a bound value and merges updates", async () => {
  await s.mount("probe/Echo", "Echo", { value: "a", onChange: fn("onChange"), onPing: fn("onPing") }, { bind: { value: "onChange" } });
  const output = s.page.locator("output");
  await s.page.getByText("change").click();
  await s.page.getByText("change").click();
  expect(await output.textContent()).toBe('"a++"');
  await s.page.getByText("ping").click();
  expect(await s.calls()).toEqual([
    { name: "onChange", args: ["a+", 7] },
    { name: "onChange", args: ["a++", 7] },
    { name: "onPing", args: [{ type: "click" }] },
  ]);
  await s.update({ value: "b" });
  expect(await output.textContent()).toBe('"b"');
});

it("applies the theme, and a new mount starts afresh", async () => {
  await s.mount("probe/Echo", "Echo", { value: 2, onPing: fn("onPing") }, { theme: "Paper" });
  expect(await s.page.evaluate(() => document.documentElement.dataset.theme)).toBe("Paper");
  const bg = await s.page.locator("output").evaluate((el) => getComputedStyle(el.parentElement!).backgroundColor);
  expect(bg).toBe("rgb(238, 238, 238)"); // Paper's secondary background
  expect(await s.calls()).toEqual([]);
  await expect(s.mount("widgets/Nothing", "Nothing")).rejects.toThrow(/No module src\/widgets\/Nothing.tsx/);
});
