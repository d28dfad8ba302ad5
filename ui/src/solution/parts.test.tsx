// @vitest-environment jsdom
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { HotkeyHint } from "./HotkeyHint";
import { LogoWatermark } from "./LogoWatermark";

afterEach(cleanup);

it.each([
  ["coding", "GitHubDark", "Paper", "/logo-dark.png", "0.14"],
  ["coding", "GitHubLight", "Dracula", "/logo-light.png", "0.1"],
  ["system-design", "GitHubDark", "Paper", "/logo-light.png", "0.1"],
  ["system-design", "Paper", "HighContrastYellow", "/logo-dark.png", "0.14"],
] as const)("LogoWatermark in %s with %s / %s shows %s", (mode, codingTheme, designTheme, src, opacity) => {
  const { container } = render(<LogoWatermark settings={{ ui: { mode, codingTheme, designTheme } }} />);
  const img = container.querySelector("img")!;
  expect(img.getAttribute("src")).toBe(src);
  expect(img.getAttribute("alt")).toBe("");
  expect(img.getAttribute("draggable")).toBe("false");
  expect(img.style.opacity).toBe(opacity);
  expect(img.style.pointerEvents).toBe("none");
});

it("HotkeyHint: the key alone, as plain coloured text or as a badge", () => {
  render(
    <>
      <HotkeyHint hotkey="Ctrl+Alt+=" plain color="red" />
      <HotkeyHint hotkey="Ctrl+Alt+Down" />
    </>,
  );
  const plain = screen.getByText("+");
  expect(plain.style.color).toBe("red");
  expect(plain.style.fontWeight).toBe("600");
  const badge = screen.getByText("↓");
  expect(badge.style.color).toBe("var(--theme-accent)");
  expect(badge.style.border).toContain("1px solid");
});
