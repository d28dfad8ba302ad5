// Prism's extra grammars register themselves on a global `Prism`; point it at
// the highlighter's own instance before they load (see highlight.ts).
import { Prism } from "prism-react-renderer";

(globalThis as { Prism?: unknown }).Prism = Prism;
