// Sizes follow the font scale: n design pixels are n/14 rem.
export function rem(px: number): string {
  return `${Number((px / 14).toFixed(3))}rem`;
}
