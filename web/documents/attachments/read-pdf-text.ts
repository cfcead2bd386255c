// PDF text through the host's `pdf_text`; outside the desktop shell there is no reader.

import { invoke, isDesktopShell } from "@/bridge/host";
import { dataUrlPayload, isBase64DataUrl } from "./data-url";

export async function readPdfText(dataUrl: string): Promise<string | null> {
  if (!isDesktopShell() || !isBase64DataUrl(dataUrl)) return null;
  return invoke<string>("pdf_text", { base64: dataUrlPayload(dataUrl) });
}
