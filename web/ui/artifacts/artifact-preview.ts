// The short text under an artifact's title in the list, and the state rules of the artifact dialog.

import { cutText, latestVersion, type Artifact, type ArtifactKind, type ArtifactVersion } from "@/documents/artifacts";

export function artifactPreviewText(kind: ArtifactKind, content: string): string {
  if (kind === "html") return "Interactive widget";
  // One pass over runs of mark-up characters keeps this linear on hostile input.
  const plain = content.replace(/[#*_`>|-]+/g, " ").replace(/\s+/g, " ").trim();
  return cutText(plain, 140);
}

export interface DialogEdits {
  selected: number;
  text: string;
  title: string;
}

/** The version shown: the selected one, or the latest when it no longer exists. */
export function shownVersion(artifact: Artifact, selected: number): ArtifactVersion {
  return artifact.versions.find((v) => v.version === selected) ?? latestVersion(artifact);
}

export function dialogState(artifact: Artifact, edits: DialogEdits) {
  const latest = latestVersion(artifact);
  const shown = shownVersion(artifact, edits.selected);
  const older = shown.version !== latest.version;
  const titleChanged = edits.title.trim() !== artifact.title;
  const changed = edits.text !== latest.content || titleChanged;
  // An older version's text always differs from the latest, so "restore" asks whether the shown version
  // itself was left as it is.
  const edited = edits.text !== shown.content || titleChanged;
  return {
    older,
    changed,
    saveLabel: older && !edited ? "Restore as new version" : "Save as new version",
    saveDisabled: !changed && !older,
  };
}

/** The version selected after a successful save: a new one only when the content differed. */
export function versionAfterSave(artifact: Artifact, text: string): number {
  const latest = latestVersion(artifact);
  return text !== latest.content ? latest.version + 1 : latest.version;
}
