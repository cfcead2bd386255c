// A page that only reads attachments, as the composer does when a message is sent, for the reading bench:
// `window.readAttachment(name, dataUrl)` answers the time it took, the text's length, the skipped list and
// the longest stretch the page's thread was held meanwhile (a MessageChannel loop notes each one).

import { buildAttachments } from "@/documents/attachments/build-attachments";

async function readAttachment(name: string, url: string) {
  let last = performance.now();
  let longest = 0;
  let on = true;
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (on) channel.port2.postMessage(null);
  };
  channel.port2.postMessage(null);
  const started = performance.now();
  const { attachments, skipped } = await buildAttachments([{ filename: name, mediaType: "", url }], async () => "");
  const ms = performance.now() - started;
  on = false;
  return { ms, longest, chars: attachments[0]?.text?.length ?? 0, skipped };
}

Object.assign(window, { readAttachment });
