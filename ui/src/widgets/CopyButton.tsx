import { useCallback, useEffect, useRef, useState } from "react";
import { CheckIcon, CopyIcon } from "./icons";
import { rem } from "./rem";

export type CopyState = "idle" | "copied" | "error";

const FEEDBACK_MS = 2000;

/** Copies text to the clipboard and reports copied or error for two seconds. */
export function useCopyFeedback(): { state: CopyState; copy: (text: string) => void } {
  const [state, setState] = useState<CopyState>("idle");
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const show = useCallback((next: CopyState) => {
    setState(next);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setState("idle"), FEEDBACK_MS);
  }, []);
  const copy = useCallback(
    (text: string) => {
      let writing: Promise<void>;
      try {
        writing = navigator.clipboard.writeText(text);
      } catch (err) {
        writing = Promise.reject(err);
      }
      writing.then(
        () => show("copied"),
        () => show("error"),
      );
    },
    [show],
  );
  return { state, copy };
}

const LOOK: Record<CopyState, { label: string; background: string; color: string }> = {
  idle: { label: "Copy", background: "var(--theme-bg-highlight)", color: "var(--theme-text)" },
  copied: { label: "Copied", background: "var(--theme-success)", color: "var(--theme-on-semantic)" },
  error: { label: "Error", background: "var(--theme-danger)", color: "var(--theme-on-semantic)" },
};

export interface CopyButtonProps {
  state: CopyState;
  onCopy: () => void;
  tooltip: string;
  /** The pointer is over the block; the button also stays while it shows feedback. */
  hovered: boolean;
}

/** The copy button at the top right of a code or diagram block. */
export function CopyButton({ state, onCopy, tooltip, hovered }: CopyButtonProps) {
  if (!hovered && state === "idle") return null;
  const look = LOOK[state];
  return (
    <button
      type="button"
      title={tooltip}
      aria-label={tooltip}
      onClick={onCopy}
      style={{
        position: "absolute",
        top: rem(6),
        right: rem(6),
        display: "inline-flex",
        alignItems: "center",
        gap: rem(4),
        padding: `${rem(2)} ${rem(8)}`,
        fontSize: "var(--fs-xs)",
        lineHeight: 1.5,
        color: look.color,
        background: look.background,
        border: "1px solid var(--theme-border)",
        borderRadius: rem(4),
        cursor: "pointer",
        zIndex: 1,
      }}
    >
      {state === "idle" && <CopyIcon size="1em" />}
      {state === "copied" && <CheckIcon size="1em" />}
      {look.label}
    </button>
  );
}
