import { cutUnits } from "@/records/text-cut";

/**
 * The file name offered for a generated image: the first 40 characters of its prompt with everything but
 * letters, digits, underscore, hyphen and space removed, or "vuri-image" when nothing is left.
 */
export function imageDownloadName(prompt: string): string {
  const kept = cutUnits(prompt, 40).replace(/[^\p{L}\p{N}_\- ]/gu, "").trim();
  return `${kept === "" ? "vuri-image" : kept}.png`;
}
