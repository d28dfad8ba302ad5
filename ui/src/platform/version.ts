// Comparing the running version with the latest published one.

// major, minor, patch of "v1.2.3"-like text; NaN for a piece that is not a number.
function versionParts(text: string): [number, number, number] {
  const pieces = (text.startsWith("v") ? text.slice(1) : text).split(".");
  // Number() is the standard decimal conversion: blanks around are fine, "" is 0.
  const at = (i: number) => (i < pieces.length ? Number(pieces[i]) : 0);
  return [at(0), at(1), at(2)];
}

/**
 * Whether `latest` is a newer major.minor.patch than `running`. Only a lower
 * case leading "v" is dropped; a piece that is not a number ends the
 * comparison with "not newer"; pieces after the third are ignored.
 */
export function isNewerVersion(running: string, latest: string): boolean {
  const a = versionParts(running);
  const b = versionParts(latest);
  for (let i = 0; i < 3; i++) {
    // NaN differs from everything and is never greater.
    if (a[i] !== b[i]) return b[i] > a[i];
  }
  return false;
}
