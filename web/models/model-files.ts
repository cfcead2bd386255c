// Where a model's files live on this machine, whether they are all in place, and taking them away, through
// the host.
import { invoke, isDesktopShell } from "@/bridge/host";
import { catalogEntry } from "./catalog";

/** The host's answer: [runtime directory, models directory]. */
export type ModelDirs = [runtime: string, models: string];

export function defaultDirs(): Promise<ModelDirs> {
  return invoke<ModelDirs>("default_dirs");
}

/** The model's own folder under the models directory; asked anew each time, as the layout may change. */
export async function modelDir(modelId: string): Promise<string> {
  const [, models] = await defaultDirs();
  return `${models}/${modelId}`;
}

/**
 * True when every file of the model is present with its exact size. A plain browser has no model files
 * to look for and counts as having them.
 */
export async function isModelPresent(modelId: string): Promise<boolean> {
  if (!isDesktopShell()) return true;
  const entry = catalogEntry(modelId);
  if (!entry) return false;
  const present = await invoke<boolean[]>("model_files_present", {
    dir: await modelDir(modelId),
    files: entry.files.map(({ filename, bytes }) => ({ filename, bytes })),
  });
  return present.length === entry.files.length && present.every((found) => found === true);
}

/** Takes the model's files, and what is left of their downloads, away so that they can be fetched anew. */
export async function removeModelFiles(modelId: string): Promise<void> {
  const entry = catalogEntry(modelId);
  if (!entry) throw new Error(`Unknown model ${modelId}.`);
  await invoke<null>("model_files_remove", {
    dir: await modelDir(modelId),
    files: entry.files.map(({ filename }) => filename),
  });
}
