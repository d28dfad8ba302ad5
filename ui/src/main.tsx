import { createRoot } from "react-dom/client";
import "./styles.css";
import { App } from "./app/App";
import { installDragRegions } from "./shell/api";

installDragRegions();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(<App />);
}
