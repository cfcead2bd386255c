// The text of a presentation: each slide's paragraphs under "## Slide k", its speaker notes after "Notes:".
// Slides are read in order until the text has passed the attachment budget.

import type { CappedText } from "./capped-text";
import type { Pacer } from "./pace";
import type { ZipArchive } from "./zip-reader";
import { eachXmlElement, numberedParts, xmlElementText } from "./xml-text";

function paragraphText(inner: string): string {
  const runs = inner.replace(/<a:br(?:\s[^<>]*)?\/>|<a:br(?:\s[^<>]*)?><\/a:br>/g, "<a:t>\n</a:t>");
  return xmlElementText(runs, "a:t").trim();
}

export function* pptxParagraphs(xml: string): Generator<string> {
  for (const p of eachXmlElement(xml, "a:p")) {
    const text = p.selfClosed ? "" : paragraphText(p.inner);
    if (text !== "") yield text;
  }
}

export async function pptxText(archive: ZipArchive, out: CappedText, pacer: Pacer): Promise<void> {
  const slides = numberedParts(archive.names, "ppt/slides", "slide");
  for (const [index, part] of slides.entries()) {
    if (out.full || archive.totalReached) break;
    if (pacer.due(true)) await pacer.pause();
    const number = /(\d+)\.xml$/.exec(part)![1];
    const xml = await archive.text(part);
    // A slide left unread for the archive's total is not shown as an empty one.
    if (archive.totalReached) break;
    if (index > 0) out.push("\n\n");
    out.push(`## Slide ${index + 1}`);
    for (const text of pptxParagraphs(xml ?? "")) {
      if (out.full) return;
      if (pacer.due()) await pacer.pause();
      out.push(`\n${text}`);
    }
    const notesXml = await archive.text(`ppt/notesSlides/notesSlide${number}.xml`);
    if (notesXml === null) continue;
    // A notes page always carries the slide number in a placeholder; that alone is no note.
    let notes = false;
    for (const text of pptxParagraphs(notesXml)) {
      if (out.full) return;
      if (pacer.due()) await pacer.pause();
      if (text === String(Number(number))) continue;
      if (!notes) out.push("\nNotes:");
      notes = true;
      out.push(`\n${text}`);
    }
  }
}
