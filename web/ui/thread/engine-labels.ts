// Fixed labels that name where a reply or an image was made; the image and widget modules use them too.

/** The maker named on images made in the cloud. */
export const IMAGE_ENGINES = { cloud: "Zovi Vedoz" } as const;

/** The button under an on-device reply to an interactive request. */
export const RUN_ON_CLOUD_LABEL = "Run it better/faster on cloud";

/** How the meta line names a reply's engine. */
export function engineLabel(label: string): string {
  return label === "on-device" ? "On this device" : "Cloud";
}
