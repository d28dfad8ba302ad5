// The four notes of the settings drawer behind their info buttons: opening
// one closes some others.
export type Tip = "ai" | "legend" | "privacy" | "wayland";

export type Tips = Readonly<Record<Tip, boolean>>;

export const NO_TIPS: Tips = { ai: false, legend: false, privacy: false, wayland: false };

const CLOSES: Readonly<Record<Tip, readonly Tip[]>> = {
  ai: ["privacy"],
  legend: ["ai", "privacy"],
  wayland: ["privacy", "ai"],
  privacy: ["ai"],
};

/** The notes after a click on `tip`'s info button. */
export function toggledTips(tips: Tips, tip: Tip): Tips {
  const next = { ...tips, [tip]: !tips[tip] };
  for (const other of CLOSES[tip]) next[other] = false;
  return next;
}
