// The cloud side of image making: one request to the cloud endpoint's image route.

export class CloudImageError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "CloudImageError";
  }
}

export interface CloudImageRequest {
  cloudUrl: string;
  token: string | null;
  prompt: string;
  /** An input picture as a data URL. */
  image?: string;
  signal?: AbortSignal;
  fetch?: typeof fetch;
}

export interface CloudImage {
  base64: string;
  mediaType: string;
}

/** The settings' cloud URL names the chat route; the image route sits beside it. */
export function cloudImageBase(cloudUrl: string): string {
  let base = cloudUrl.trim();
  if (base.endsWith("/chat/")) base = base.slice(0, -"/chat/".length);
  else if (base.endsWith("/chat")) base = base.slice(0, -"/chat".length);
  let end = base.length;
  while (end > 0 && base[end - 1] === "/") end -= 1;
  return base.slice(0, end);
}

const isRecord = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === "object" && !Array.isArray(value);

export async function requestCloudImage(request: CloudImageRequest): Promise<CloudImage> {
  if (request.cloudUrl.trim() === "") throw new CloudImageError("Cloud images aren't set up in this build.");
  if (!request.token) throw new CloudImageError("Sign in to make images in the cloud.");
  const send = request.fetch ?? fetch;
  const response = await send(`${cloudImageBase(request.cloudUrl)}/image`, {
    method: "POST",
    headers: { "content-type": "application/json", authorization: `Bearer ${request.token}` },
    body: JSON.stringify(request.image !== undefined ? { prompt: request.prompt, image: request.image } : { prompt: request.prompt }),
    signal: request.signal,
  });
  const text = await response.text();
  let parsed: unknown;
  let readable = true;
  try {
    parsed = JSON.parse(text);
  } catch {
    readable = false;
  }
  if (!response.ok) {
    const error = isRecord(parsed) ? parsed.error : undefined;
    throw new CloudImageError(typeof error === "string" && error !== "" ? error : `The image request failed (${response.status}).`);
  }
  if (!readable) throw new CloudImageError("The image service sent something unexpected.");
  const image = isRecord(parsed) ? parsed.image : undefined;
  if (typeof image !== "string" || image === "") throw new CloudImageError("The image service returned no image.");
  const mediaType = isRecord(parsed) ? parsed.mediaType : undefined;
  return { base64: image, mediaType: typeof mediaType === "string" ? mediaType : "image/png" };
}
