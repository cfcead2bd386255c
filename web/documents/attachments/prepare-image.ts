// Photos fitted to 1280 px on the longer side and re-encoded as JPEG on white, when that is smaller.

import { fitImageSize } from "./file-kinds";
import { UPLOAD_JPEG_QUALITY } from "./limits";

function decode(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error("the image could not be decoded"));
    image.src = url;
  });
}

export async function prepareImageForUpload(url: string, mediaType: string): Promise<{ url: string; mediaType: string }> {
  const unchanged = { url, mediaType };
  if (mediaType === "image/gif") return unchanged;
  const image = await decode(url);
  const target = fitImageSize(image.naturalWidth, image.naturalHeight);
  const kept = target.width === image.naturalWidth && target.height === image.naturalHeight;
  if (mediaType === "image/jpeg" && kept) return unchanged;
  const canvas = document.createElement("canvas");
  canvas.width = target.width;
  canvas.height = target.height;
  const context = canvas.getContext("2d");
  if (!context) return unchanged;
  context.fillStyle = "#ffffff";
  context.fillRect(0, 0, target.width, target.height);
  context.drawImage(image, 0, 0, target.width, target.height);
  const jpeg = canvas.toDataURL("image/jpeg", UPLOAD_JPEG_QUALITY);
  return jpeg.length < url.length ? { url: jpeg, mediaType: "image/jpeg" } : unchanged;
}
