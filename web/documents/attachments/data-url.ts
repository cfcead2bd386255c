// Reading the data URLs the composer makes of picked files.

export function isDataUrl(url: string): boolean {
  return url.startsWith("data:");
}

function split(url: string): { header: string; payload: string } {
  const comma = url.indexOf(",");
  return comma < 0 ? { header: url, payload: "" } : { header: url.slice(0, comma), payload: url.slice(comma + 1) };
}

export function isBase64DataUrl(url: string): boolean {
  return isDataUrl(url) && split(url).header.endsWith(";base64");
}

export function dataUrlPayload(url: string): string {
  return split(url).payload;
}

/** An estimate from the payload's length; padding is not subtracted, so it may be up to 2 over. */
export function dataUrlByteSize(url: string): number {
  return Math.floor((dataUrlPayload(url).length * 3) / 4);
}

/** The payload's bytes, or only its first `max` bytes (rounded up to whole groups of the encoding). */
export function dataUrlBytes(url: string, max = Infinity): Uint8Array {
  const payload = dataUrlPayload(url);
  const binary = atob(max >= (payload.length * 3) / 4 ? payload : payload.slice(0, Math.ceil(max / 3) * 4));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function decodeDataUrlText(url: string): string {
  if (split(url).header.endsWith(";base64")) return new TextDecoder("utf-8").decode(dataUrlBytes(url));
  return decodeURIComponent(dataUrlPayload(url));
}
