// PowerPoint decks: one master, one layout, one theme and a slide per title with its bullets.

import type { Slide } from "./model";
import { contentTypesXml, el, escapeXml, R_NS, relationshipsXml, xmlPart } from "./xml";
import { textEntry, writeStoredZip, type ZipEntry } from "./zip";

export const EMU_PER_INCH = 914_400;
export const MAX_SLIDES = 100;
export const MAX_BULLETS = 12;
const SLIDE_CX = 10 * EMU_PER_INCH;
const SLIDE_CY = 7.5 * EMU_PER_INCH;

const A_NS = "http://schemas.openxmlformats.org/drawingml/2006/main";
const P_NS = "http://schemas.openxmlformats.org/presentationml/2006/main";
const NAMESPACES = { "xmlns:a": A_NS, "xmlns:r": R_NS, "xmlns:p": P_NS };
const CT = "application/vnd.openxmlformats-officedocument.";

const GROUP_PROPS = `<p:nvGrpSpPr>${el("p:cNvPr", { id: "1", name: "" })}<p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>`;
const EMPTY_TREE = `<p:spTree>${GROUP_PROPS}</p:spTree>`;
const MASTER_COLOURS = "<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>";

function shape(id: string, name: string, placeholder: Record<string, string>, off: [string, string], ext: [string, string], paragraphs: string): string {
  return (
    "<p:sp><p:nvSpPr>" +
    el("p:cNvPr", { id, name }) +
    `<p:cNvSpPr>${el("a:spLocks", { noGrp: "1" })}</p:cNvSpPr><p:nvPr>${el("p:ph", placeholder)}</p:nvPr></p:nvSpPr>` +
    `<p:spPr><a:xfrm>${el("a:off", { x: off[0], y: off[1] })}${el("a:ext", { cx: ext[0], cy: ext[1] })}</a:xfrm></p:spPr>` +
    `<p:txBody><a:bodyPr/><a:lstStyle/>${paragraphs}</p:txBody></p:sp>`
  );
}

export function pptxSlideXml(slide: Slide): string {
  const title = `<a:p><a:r>${el("a:rPr", { lang: "en-US", dirty: "0" })}<a:t>${escapeXml(slide.title)}</a:t></a:r></a:p>`;
  const bullets = slide.bullets.slice(0, MAX_BULLETS);
  const body =
    bullets.length === 0
      ? "<a:p/>"
      : bullets.map((b) => `<a:p><a:r>${el("a:rPr", { lang: "en-US", sz: "1800", dirty: "0" })}<a:t>${escapeXml(b)}</a:t></a:r></a:p>`).join("");
  const tree =
    GROUP_PROPS +
    shape("2", "Title 1", { type: "title" }, ["838200", "365125"], ["7251700", "1325563"], title) +
    shape("3", "Content 2", { type: "body", idx: "1" }, ["838200", "1825625"], ["7251700", "4351338"], body);
  return xmlPart(el("p:sld", NAMESPACES, `<p:cSld><p:spTree>${tree}</p:spTree></p:cSld>${MASTER_COLOURS}`));
}

function themeXml(): string {
  const colours: [string, string][] = [
    ["dk1", "000000"], ["lt1", "FFFFFF"], ["dk2", "44546A"], ["lt2", "E7E6E6"],
    ["accent1", "4472C4"], ["accent2", "ED7D31"], ["accent3", "A5A5A5"], ["accent4", "FFC000"],
    ["accent5", "5B9BD5"], ["accent6", "70AD47"], ["hlink", "0563C1"], ["folHlink", "954F72"],
  ];
  const scheme = colours.map(([name, rgb]) => el(`a:${name}`, {}, el("a:srgbClr", { val: rgb }))).join("");
  const font = (latin: string) => el("a:latin", { typeface: latin }) + el("a:ea", { typeface: "" }) + el("a:cs", { typeface: "" });
  const fill = `<a:solidFill>${el("a:schemeClr", { val: "phClr" })}</a:solidFill>`;
  const three = (s: string) => s + s + s;
  const format =
    `<a:fillStyleLst>${three(fill)}</a:fillStyleLst>` +
    `<a:lnStyleLst>${three(`<a:ln>${fill}</a:ln>`)}</a:lnStyleLst>` +
    `<a:effectStyleLst>${three("<a:effectStyle><a:effectLst/></a:effectStyle>")}</a:effectStyleLst>` +
    `<a:bgFillStyleLst>${three(fill)}</a:bgFillStyleLst>`;
  const elements =
    el("a:clrScheme", { name: "Morvo AI" }, scheme) +
    el("a:fontScheme", { name: "Morvo AI" }, `<a:majorFont>${font("Calibri Light")}</a:majorFont><a:minorFont>${font("Calibri")}</a:minorFont>`) +
    el("a:fmtScheme", { name: "Morvo AI" }, format);
  return xmlPart(el("a:theme", { "xmlns:a": A_NS, name: "Morvo AI" }, `<a:themeElements>${elements}</a:themeElements>`));
}

function presentationXml(count: number): string {
  const ids = Array.from({ length: count }, (_, i) => el("p:sldId", { id: 256 + i, "r:id": `rId${i + 2}` })).join("");
  return xmlPart(
    el(
      "p:presentation",
      NAMESPACES,
      `<p:sldMasterIdLst>${el("p:sldMasterId", { id: "2147483648", "r:id": "rId1" })}</p:sldMasterIdLst>` +
        `<p:sldIdLst>${ids}</p:sldIdLst>` +
        el("p:sldSz", { cx: SLIDE_CX, cy: SLIDE_CY }) +
        // The notes page size is a required element of the presentation part; portrait letter-like 7.5 × 10 in.
        el("p:notesSz", { cx: SLIDE_CY, cy: SLIDE_CX }),
    ),
  );
}

function masterXml(): string {
  const map = { bg1: "lt1", tx1: "dk1", bg2: "lt2", tx2: "dk2" } as Record<string, string>;
  for (const name of ["accent1", "accent2", "accent3", "accent4", "accent5", "accent6", "hlink", "folHlink"]) map[name] = name;
  return xmlPart(
    el(
      "p:sldMaster",
      NAMESPACES,
      `<p:cSld>${EMPTY_TREE}</p:cSld>${el("p:clrMap", map)}<p:sldLayoutIdLst>${el("p:sldLayoutId", { id: "2147483649", "r:id": "rId1" })}</p:sldLayoutIdLst>`,
    ),
  );
}

function layoutXml(): string {
  return xmlPart(el("p:sldLayout", { ...NAMESPACES, type: "obj" }, `${el("p:cSld", { name: "Title and Content" }, EMPTY_TREE)}${MASTER_COLOURS}`));
}

export function buildPptx(slides: readonly Slide[], time?: Date | number): Uint8Array {
  const kept = slides.slice(0, MAX_SLIDES);
  const n = kept.length;
  const slideNames = kept.map((_, i) => `slides/slide${i + 1}.xml`);
  const entries: ZipEntry[] = [
    textEntry(
      "[Content_Types].xml",
      contentTypesXml([
        ["/ppt/presentation.xml", `${CT}presentationml.presentation.main+xml`],
        ["/ppt/slideMasters/slideMaster1.xml", `${CT}presentationml.slideMaster+xml`],
        ["/ppt/slideLayouts/slideLayout1.xml", `${CT}presentationml.slideLayout+xml`],
        ["/ppt/theme/theme1.xml", `${CT}theme+xml`],
        ...slideNames.map((name): [string, string] => [`/ppt/${name}`, `${CT}presentationml.slide+xml`]),
      ]),
    ),
    textEntry("_rels/.rels", relationshipsXml([["rId1", "officeDocument", "ppt/presentation.xml"]])),
    textEntry("ppt/presentation.xml", presentationXml(n)),
    textEntry(
      "ppt/_rels/presentation.xml.rels",
      relationshipsXml([
        ["rId1", "slideMaster", "slideMasters/slideMaster1.xml"],
        ...slideNames.map((name, i): [string, string, string] => [`rId${i + 2}`, "slide", name]),
        [`rId${n + 2}`, "theme", "theme/theme1.xml"],
      ]),
    ),
    textEntry("ppt/slideMasters/slideMaster1.xml", masterXml()),
    textEntry(
      "ppt/slideMasters/_rels/slideMaster1.xml.rels",
      relationshipsXml([
        ["rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"],
        ["rId2", "theme", "../theme/theme1.xml"],
      ]),
    ),
    textEntry("ppt/slideLayouts/slideLayout1.xml", layoutXml()),
    textEntry("ppt/slideLayouts/_rels/slideLayout1.xml.rels", relationshipsXml([["rId1", "slideMaster", "../slideMasters/slideMaster1.xml"]])),
    textEntry("ppt/theme/theme1.xml", themeXml()),
  ];
  kept.forEach((slide, i) => {
    entries.push(textEntry(`ppt/slides/slide${i + 1}.xml`, pptxSlideXml(slide)));
    entries.push(textEntry(`ppt/slides/_rels/slide${i + 1}.xml.rels`, relationshipsXml([["rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"]])));
  });
  return writeStoredZip(entries, time);
}
