// Keeps the stand-in's accounts, sessions and what they own in a file across restarts, for ./run: without
// it every start forgets the account and the stored session of the app is refused with no reason given.
// Tests leave the file out and keep everything in memory. The file is replaced atomically on every change;
// one that can't be read is set aside under a new name with a warning, never silently emptied.

import { closeSync, existsSync, fsyncSync, openSync, readFileSync, renameSync, writeSync } from "node:fs";

// What a restart must keep. Faults, the request log, scripts and the clock belong to a run, not an account.
const KEPT = ["accounts", "sessions", "refreshTokens", "emailCodes", "oauthStates", "oauthCodes", "sharesByToken", "linkStates"];

const encode = (_key, value) => (value instanceof Map ? { $map: [...value.entries()] } : value);
const decode = (_key, value) =>
  value && typeof value === "object" && !Array.isArray(value) && Array.isArray(value.$map) && Object.keys(value).length === 1
    ? new Map(value.$map)
    : value;

export function stateText(state) {
  return JSON.stringify({ version: 1, ...Object.fromEntries(KEPT.map((name) => [name, state[name]])) }, encode);
}

/** Fills `state` from the file, if there is one. Answers a warning when the file was set aside, else null. */
export function loadStateFile(state, file, now = Date.now) {
  if (!existsSync(file)) return null;
  try {
    const saved = JSON.parse(readFileSync(file, "utf8"), decode);
    if (saved?.version !== 1 || KEPT.some((name) => !(saved[name] instanceof Map))) throw new Error("not a saved stand-in state");
    for (const name of KEPT) state[name] = saved[name];
    return null;
  } catch (error) {
    const aside = `${file}.unreadable-${now()}`;
    renameSync(file, aside);
    return `the saved state in ${file} could not be read (${error.message}); it was set aside as ${aside} and the stand-in starts empty`;
  }
}

export function writeStateFile(state, file) {
  const temporary = `${file}.new`;
  const fd = openSync(temporary, "w", 0o600);
  try {
    writeSync(fd, stateText(state));
    fsyncSync(fd);
  } finally {
    closeSync(fd);
  }
  renameSync(temporary, file);
}

/** Writes the file shortly after each change (changes come in bursts); `flush` writes at once. */
export function keepStateFile(state, file, delayMs = 50) {
  let timer = null;
  const flush = () => {
    if (timer) clearTimeout(timer);
    timer = null;
    writeStateFile(state, file);
  };
  state.changes.on("change", () => {
    timer ??= setTimeout(flush, delayMs);
  });
  return { flush };
}
