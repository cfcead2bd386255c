// Whether a model's files are all in place, asked again whenever the controller says the model files
// changed. Null until the first answer.
import { useEffect, useState } from "react";
import { isModelPresent } from "./model-files";

export function useModelPresent(vuri: { modelsVersion: number }, modelId: string): boolean | null {
  const [present, setPresent] = useState<boolean | null>(null);
  const version = vuri.modelsVersion;
  useEffect(() => {
    // An answer that comes after the inputs changed again, or after the component went away, is stale.
    let current = true;
    isModelPresent(modelId).then(
      (answer) => current && setPresent(answer),
      () => current && setPresent(false),
    );
    return () => {
      current = false;
    };
  }, [modelId, version]);
  return present;
}
