import { useEffect, useState } from "react";
import { listen } from "./shell/bridge";
import { getCurrentWindow, getVersion } from "./shell/api";

const REVEAL_FALLBACK_MS = 3000;

function reveal(): void {
  document.documentElement.style.opacity = "1";
  getCurrentWindow()
    .show()
    .catch((err) => console.error("Failed to show window:", err));
}

// Placeholder until the application's views arrive: shows who we are and
// proves the page can reach the shell.
export function App() {
  const [version, setVersion] = useState<string | null>(null);
  const [deepLink, setDeepLink] = useState<string | null>(null);

  useEffect(() => {
    const light = window.matchMedia?.("(prefers-color-scheme: light)").matches;
    document.documentElement.setAttribute("data-theme", light ? "Paper" : "GitHubDark");
    document.documentElement.setAttribute("data-mode", "coding");

    let mounted = true;
    const fallback = window.setTimeout(reveal, REVEAL_FALLBACK_MS);
    const unlisten = listen<string>("deep-link-received", (e) => {
      if (mounted) setDeepLink(e.payload);
    });
    getVersion()
      .then((v) => mounted && setVersion(v))
      .catch((err) => console.error("Failed to read the version:", err))
      .finally(() => {
        window.clearTimeout(fallback);
        reveal();
      });
    return () => {
      mounted = false;
      window.clearTimeout(fallback);
      unlisten.then((f) => f()).catch(() => {});
    };
  }, []);

  return (
    <div
      data-drag-region
      style={{
        height: "100%",
        display: "flex",
        flexDirection: "column",
        alignItems: "center",
        justifyContent: "center",
        gap: "0.571rem",
      }}
    >
      <div style={{ fontFamily: "var(--font-mono)", fontSize: "var(--fs-2xl)", letterSpacing: "0.03em" }}>
        <span style={{ color: "var(--brand-code-color)" }}>Tallow</span>
        <span style={{ color: "var(--brand-system-color)" }}>mere</span>
      </div>
      <div data-testid="version" style={{ fontSize: "var(--fs-sm)", color: "var(--theme-text-secondary)" }}>
        {version ? `Version ${version}` : ""}
      </div>
      <div data-testid="deep-link" style={{ fontSize: "var(--fs-xs)", color: "var(--theme-text-secondary)" }}>
        {deepLink ?? ""}
      </div>
    </div>
  );
}
