// Cutting text to a bound without breaking a character: every record, prompt and request that caps a text
// cuts it here.

/**
 * The first `max` UTF-16 code units of `text`, one fewer when the cut would leave the first half of a
 * surrogate pair behind: a cut never produces a broken character.
 */
export function cutUnits(text: string, max: number): string {
  if (text.length <= max) return text;
  if (max <= 0) return "";
  const last = text.charCodeAt(max - 1);
  return text.slice(0, last >= 0xd800 && last <= 0xdbff ? max - 1 : max);
}
