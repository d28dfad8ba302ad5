import { useMemo, useRef, useState } from "react";
import { Highlight } from "prism-react-renderer";
import { CopyButton, useCopyFeedback } from "../widgets/CopyButton";
import { rem } from "../widgets/rem";
import { useWheelToPage } from "../widgets/wheel";
import { Prism, codeTheme, grammarName } from "./highlight";

export interface CodeBlockProps {
  code: string;
  /** A code-language key; anything else is highlighted as plain text. */
  language: string;
  /** A code theme key; anything else uses One Dark. */
  theme: string;
  fontSize?: number;
  showLineNumbers?: boolean;
  background?: string;
}

/** Highlighted code with optional line numbers and a copy button. */
export function CodeBlock({ code, language, theme, fontSize = 12, showLineNumbers = true, background }: CodeBlockProps) {
  const [hovered, setHovered] = useState(false);
  const { state, copy } = useCopyFeedback();
  // Code scrolls sideways; a mostly vertical wheel over it scrolls the page.
  const box = useRef<HTMLDivElement>(null);
  useWheelToPage(box);
  const trimmed = useMemo(() => code.trim(), [code]);
  const scheme = codeTheme(theme);
  // The window's background opacity shows through the scheme's own background.
  const schemeBackground = scheme.plain.backgroundColor ?? scheme.plain.background ?? "transparent";
  const fill = background ?? `color-mix(in srgb, ${schemeBackground} calc(var(--bg-opacity) * 100%), transparent)`;

  return (
    <div
      className="smooth-expand"
      style={{ position: "relative", borderRadius: rem(4) }}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
    >
      <Highlight prism={Prism} theme={scheme} code={trimmed} language={grammarName(language)}>
        {({ tokens, getLineProps, getTokenProps }) => {
          const numberWidth = Math.max(2, String(tokens.length).length);
          return (
            <div
              ref={box}
              className="scrollable-diagram"
              style={{
                overflowX: "auto",
                color: scheme.plain.color,
                background: fill,
                fontFamily: "var(--font-mono)",
                fontSize: rem(fontSize),
                lineHeight: 1.5,
                padding: rem(8),
                borderRadius: rem(4),
              }}
            >
              <pre style={{ fontFamily: "inherit", whiteSpace: "pre", width: "max-content", minWidth: "100%" }}>
                {tokens.map((line, i) => (
                  <div key={i} {...getLineProps({ line })}>
                    {showLineNumbers && (
                      <span
                        style={{
                          display: "inline-block",
                          width: `${numberWidth}em`,
                          marginRight: "1em",
                          textAlign: "right",
                          opacity: 0.5,
                          userSelect: "none",
                        }}
                      >
                        {i + 1}
                      </span>
                    )}
                    {line.map((token, key) => (
                      <span key={key} {...getTokenProps({ token })} />
                    ))}
                  </div>
                ))}
              </pre>
            </div>
          );
        }}
      </Highlight>
      <CopyButton state={state} onCopy={() => copy(trimmed)} tooltip="Copy code" hovered={hovered} />
    </div>
  );
}
