// Copies a text that is still on its way. WebKitGTK refuses a clipboard write that starts after an await,
// so the write starts inside the click with a clipboard item whose content is the pending text.

export async function copyWhenReady(text: Promise<string>): Promise<void> {
  if (typeof ClipboardItem !== "undefined" && typeof navigator.clipboard?.write === "function") {
    const item = new ClipboardItem({ "text/plain": text.then((value) => new Blob([value], { type: "text/plain" })) });
    await navigator.clipboard.write([item]);
    return;
  }
  await navigator.clipboard.writeText(await text);
}
