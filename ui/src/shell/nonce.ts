// The style nonce the shell put into this page and its policy. Browsers hide
// the attribute's value once the page is parsed; the property keeps it.
let cached: string | null = null;

export function pageStyleNonce(): string {
  if (cached === null) {
    const el = document.querySelector<HTMLStyleElement>("style[nonce]");
    cached = el?.nonce || el?.getAttribute("nonce") || "";
  }
  return cached;
}
