import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import "./styles.css";
import { App } from "./app/App";
import { installDragRegions } from "./shell/api";

installDragRegions();

const root = document.getElementById("root");
if (root) {
  // Mounted at once rather than in a later task: the App's start-up loads,
  // which the reveal waits for, go out while the page draws its first frame.
  const app = createRoot(root);
  flushSync(() => app.render(<App />));
}
