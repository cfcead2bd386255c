/** A voice call's length: "42 s" under a minute, else minutes and two-digit seconds ("3:07"). */
export function formatCallDuration(ms: number): string {
  const seconds = Math.max(0, Math.round(ms / 1000));
  if (seconds < 60) return `${seconds} s`;
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}
