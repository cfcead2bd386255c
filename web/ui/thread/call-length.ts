// How long a voice call lasted, as the thread writes it under a message: short calls in seconds, longer ones
// as a clock. The "Voice chat ended" bar has its own wording (call-format).

/** "42 s" under a minute, "3:07" from a minute on; the length is rounded to whole seconds first. */
export function threadCallLength(ms: number): string {
  const seconds = Math.max(0, Math.round(ms / 1000));
  if (seconds < 60) return `${seconds} s`;
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}
