// Saved artifacts and their versions. A refused save becomes the notice; anything else is the caller's.

import { addArtifactVersion, ArtifactError, createArtifact, type Artifact, type ArtifactInput } from "@/documents/artifacts";
import type { Slice, SliceContext } from "./slice";

export function artifactsSlice(ctx: SliceContext) {
  /** Runs a save; an ArtifactError is shown as the notice and answers `refused`. */
  const saving = <T,>(save: () => T, refused: T): T => {
    try {
      return save();
    } catch (error) {
      if (!(error instanceof ArtifactError)) throw error;
      ctx.commit({ notice: error.message });
      return refused;
    }
  };

  const operations = {
    saveToArtifacts: (input: ArtifactInput): Artifact | null =>
      saving<Artifact | null>(() => {
        const artifact = createArtifact(input, ctx.deps.now());
        ctx.update((s) => ({ artifacts: [artifact, ...s.artifacts] }));
        return artifact;
      }, null),

    saveArtifactVersion: (id: string, content: string, title?: string): boolean => {
      const artifact = ctx.state().artifacts.find((a) => a.id === id);
      if (!artifact) return false;
      return saving(() => {
        const next = addArtifactVersion(artifact, content, title ?? artifact.title, ctx.deps.now());
        ctx.update((s) => ({ artifacts: s.artifacts.map((a) => (a.id === id ? next : a)) }));
        return true;
      }, false);
    },

    deleteArtifact: (id: string): void => ctx.update((s) => ({ artifacts: s.artifacts.filter((a) => a.id !== id) })),
  };
  return { operations } satisfies Slice<typeof operations>;
}
