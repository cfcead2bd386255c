// The documents that once took minutes to read or kept millions of characters: each is read within its
// bounds, and whatever was left unread for its size is named on the skipped list.
import { describe, expect, it } from "vitest";
import { buildAttachments } from "./build-attachments";
import {
  csvOfRows,
  docxOfParagraphs,
  pptxOfText,
  pptxOfTinySlides,
  pptxOfWhiteSpace,
  xlsxOfEmptyRows,
  xlsxOfOneLongSharedString,
  xlsxOfSharedStringsOverLimit,
  type HeavyDocument,
} from "./heavy-documents";
import { MAX_ATTACHMENT_TEXT_CHARS, TRUNCATION_MARKER } from "./limits";
import { base64DataUrl } from "./testing";

const noStore = async () => "";
/** Each case unpacks up to 100 MB on the test's own thread: a loaded machine needs minutes, not seconds. */
const SLOW_MS = 180_000;
const CUT_LENGTH = MAX_ATTACHMENT_TEXT_CHARS + TRUNCATION_MARKER.length;
const headings = (word: string, n: number) => Array.from({ length: n }, (_, i) => `## ${word}${i + 1}`).join("\n\n");

async function read({ name, bytes }: HeavyDocument, mediaType = "") {
  return buildAttachments([{ filename: name, mediaType, url: base64DataUrl(mediaType, bytes) }], noStore);
}

describe("documents that unpack to far more than they hold", () => {
  it.each<[string, () => HeavyDocument, string]>([
    ["20 sheets of 19.9 MB of empty rows", () => xlsxOfEmptyRows(), headings("S", 5)],
    ["300 slides of 19 MB of white space", () => pptxOfWhiteSpace(), headings("Slide ", 5)],
  ])("%s: reading stops at the archive's total and says so", async (_name, make, text) => {
    const document = make();
    expect(document.bytes.length).toBeLessThan(10_485_760);
    const { attachments, skipped } = await read(document);
    expect(attachments.map((a) => a.text)).toEqual([text]);
    expect(skipped).toEqual([`${document.name} (stopped after 100 MB unpacked)`]);
  }, SLOW_MS);

  it("names the shared strings over the part limit and keeps the numbers beside them", async () => {
    const document = xlsxOfSharedStringsOverLimit(3);
    const { attachments, skipped } = await read(document);
    expect(attachments.map((a) => a.text)).toEqual(["## S1\n\t1\n\t2\n\t3"]);
    expect(skipped).toEqual(["big-shared.xlsx (xl/sharedStrings.xml is over 20 MB)"]);
  });
});

describe("documents with far more text than the budget", () => {
  it.each<[string, () => HeavyDocument, string, string]>([
    ["65,535 empty slides", () => pptxOfTinySlides(), "", "## Slide 1\n\n## Slide 2\n\n"],
    ["10 slides of 5 MB of text", () => pptxOfText(), "", "## Slide 1\nslide text slide"],
    ["19 MB of paragraphs", () => docxOfParagraphs(), "", "A paragraph of the report.\nA paragraph"],
    ["two cells of one 15 MB shared string", () => xlsxOfOneLongSharedString(), "", "## S1\nxxxx"],
    ["a 9.9 MB CSV", () => csvOfRows(), "text/csv", "id,name,amount\n1042,Widget"],
    ["a 9.9 MB CSV without a type", () => csvOfRows(), "", "id,name,amount\n1042,Widget"],
  ])("%s: the text is cut at the budget and marked", async (_name, make, mediaType, start) => {
    const document = make();
    expect(document.bytes.length).toBeLessThan(10_485_760);
    const { attachments, skipped } = await read(document, mediaType);
    expect(skipped).toEqual([]);
    expect(attachments).toHaveLength(1);
    const text = attachments[0].text!;
    expect(text.startsWith(start)).toBe(true);
    expect(text).toHaveLength(CUT_LENGTH);
    expect(text.endsWith(TRUNCATION_MARKER)).toBe(true);
    expect(attachments[0].bytes).toBeGreaterThanOrEqual(document.bytes.length);
  }, SLOW_MS);

  it("keeps other text files whole", async () => {
    const log = "line of a log\n".repeat(10_000);
    const { attachments } = await buildAttachments([{ filename: "run.log", mediaType: "", url: base64DataUrl("", log) }], noStore);
    expect(attachments[0].text).toBe(log);
  });
});
