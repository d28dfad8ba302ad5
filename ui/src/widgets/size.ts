/** A size of `px` design pixels in rem (14 px to the rem), so the font scale scales it. */
export function rem(px: number): string {
  return `${(px / 14).toFixed(3)}rem`;
}
