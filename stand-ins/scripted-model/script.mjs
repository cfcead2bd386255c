// The scripted answers of a stand-in server: a list of entries that requests consume in order. Each request
// takes the first entry whose `match` holds and which has uses left. `times` is how many requests an entry
// answers (default 1) or "always". See the program's header for the fields of an entry.

/** Checks the shape of a script and answers an error sentence, or null. */
export function scriptProblem(script) {
  if (script === null || typeof script !== "object" || Array.isArray(script)) return "the script must be an object";
  if (script.replies !== undefined && !Array.isArray(script.replies)) return "replies must be a list";
  for (const [index, reply] of (script.replies ?? []).entries()) {
    const problem = replyProblem(reply);
    if (problem) return `replies[${index}]: ${problem}`;
  }
  if (script.modelsForm !== undefined && !["data", "models", "both"].includes(script.modelsForm)) {
    return 'modelsForm must be "data", "models" or "both"';
  }
  if (script.loadMs !== undefined && !(Number.isFinite(script.loadMs) && script.loadMs >= 0)) {
    return "loadMs must be a number of milliseconds";
  }
  if (script.loadingProbes !== undefined && !(Number.isSafeInteger(script.loadingProbes) && script.loadingProbes >= 0)) {
    return "loadingProbes must be a count of health requests";
  }
  return null;
}

export function replyProblem(reply) {
  if (reply === null || typeof reply !== "object" || Array.isArray(reply)) return "each reply must be an object";
  const { times } = reply;
  if (times !== undefined && times !== "always" && !(Number.isSafeInteger(times) && times > 0)) {
    return 'times must be a positive integer or "always"';
  }
  if (reply.match !== undefined && typeof reply.match !== "string" && (typeof reply.match !== "object" || reply.match === null)) {
    return "match must be a text or an object";
  }
  return null;
}

export function createScript() {
  let entries = [];
  return {
    /** Adds entries (each with its own count of uses). */
    append(replies) {
      for (const reply of replies) entries.push({ reply, left: reply.times === "always" ? Infinity : reply.times ?? 1 });
    },
    reset() {
      entries = [];
    },
    /** The entries that still have uses, as given. */
    pending: () => entries.map((entry) => entry.reply),
    /** Takes the answer for a request; `matches(match)` tells whether a match condition holds. */
    take(matches) {
      const index = entries.findIndex((entry) => entry.reply.match === undefined || matches(entry.reply.match));
      if (index === -1) return null;
      const entry = entries[index];
      entry.left -= 1;
      if (entry.left <= 0) entries.splice(index, 1);
      return entry.reply;
    },
  };
}
