// The key that stands for "command" in hints, placeholders and key caps. On a Mac it is ⌘; elsewhere the
// web view gives the Super key no modifier flag, so Ctrl is the chord that works and the one to show.

function currentPlatform(): string {
  if (typeof navigator === "undefined") return "";
  const hinted = (navigator as Navigator & { userAgentData?: { platform?: string } }).userAgentData?.platform;
  return hinted || navigator.platform || navigator.userAgent || "";
}

export function isMacPlatform(platform: string = currentPlatform()): boolean {
  return /mac|iphone|ipad/i.test(platform);
}

/** "⌘" on a Mac, "Ctrl" everywhere else. */
export function modifierLabel(platform: string = currentPlatform()): string {
  return isMacPlatform(platform) ? "⌘" : "Ctrl";
}

/** A text written with "⌘" for the command key, as it reads on this platform. */
export function withModifierLabel(text: string, platform: string = currentPlatform()): string {
  const label = modifierLabel(platform);
  return label === "⌘" ? text : text.replaceAll("⌘", label);
}
