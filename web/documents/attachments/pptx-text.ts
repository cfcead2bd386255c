// The text of a presentation: each slide's paragraphs under "## Slide k", its speaker notes after "Notes:".

import { ZipArchive } from "./zip-reader";
import { numberedParts, xmlElementText, xmlElements } from "./xml-text";

export function pptxParagraphs(xml: string): string[] {
  return xmlElements(xml, "a:p")
    .map((p) => {
      if (p.selfClosed) return "";
      const runs = p.inner.replace(/<a:br(?:\s[^<>]*)?\/>|<a:br(?:\s[^<>]*)?><\/a:br>/g, "<a:t>\n</a:t>");
      return xmlElementText(runs, "a:t").trim();
    })
    .filter((text) => text !== "");
}

export async function pptxText(archive: ZipArchive): Promise<string> {
  const slides = numberedParts(archive.names, "ppt/slides", "slide");
  const blocks: string[] = [];
  for (const [index, part] of slides.entries()) {
    const number = /(\d+)\.xml$/.exec(part)![1];
    const lines = [`## Slide ${index + 1}`, ...pptxParagraphs((await archive.text(part)) ?? "")];
    const notesXml = await archive.text(`ppt/notesSlides/notesSlide${number}.xml`);
    // A notes page always carries the slide number in a placeholder; that alone is no note.
    const notes = notesXml === null ? [] : pptxParagraphs(notesXml).filter((text) => text !== String(Number(number)));
    if (notes.length > 0) lines.push("Notes:", ...notes);
    blocks.push(lines.join("\n"));
  }
  return blocks.join("\n\n").trim();
}
