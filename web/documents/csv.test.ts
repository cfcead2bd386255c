import { describe, expect, it } from "vitest";
import { csvCell, csvText, markdownRows, parseCsv } from "./csv";

describe("parseCsv", () => {
  it.each([
    ["a,b\r\nc,d\re,f\n", [["a", "b"], ["c", "d"], ["e", "f"]]],
    ['"x, y","say ""hi""",z', [["x, y", 'say "hi"', "z"]]],
    ['ab"c,d"e,f', [["abc,de", "f"]]],
    ['"multi\nline",2', [["multi\nline", "2"]]],
    ["a\n\n\nb", [["a"], ["b"]]],
    ["a,\n,", [["a", ""], ["", ""]]],
    ['"unclosed, to end', [["unclosed, to end"]]],
    ["", []],
  ])("%j", (text, rows) => {
    expect(parseCsv(text)).toEqual(rows);
  });
});

describe("csv writing", () => {
  it.each([
    ["plain", "plain"],
    ["a,b", '"a,b"'],
    ['say "hi"', '"say ""hi"""'],
    ["two\nlines", '"two\nlines"'],
    ["cr\r", '"cr\r"'],
    ["", ""],
  ])("quotes %j as %j", (cell, quoted) => {
    expect(csvCell(cell)).toBe(quoted);
  });

  it("joins rows with CRLF, header first, and reads back to the same rows", () => {
    const header = ["name", "note"];
    const rows = [["a,b", 'q"q'], ["line\nbreak", ""]];
    const text = csvText(header, rows);
    expect(text).toBe('name,note\r\n"a,b","q""q"\r\n"line\nbreak",');
    expect(parseCsv(text)).toEqual([header, ...rows]);
  });
});

describe("markdownRows", () => {
  it.each([
    ["  \n ", [[""]]],
    ["Intro, with comma\n\n| A | B |\n|---|---|\n| 1 | 2 |\n\n| C |\n|--|\n| 3 |", [["A", "B"], ["1", "2"]]],
    ["Milk, eggs, bread\nand butter", [["Milk", " eggs", " bread"], ["and butter"]]],
    ["# Title, with comma\n- one\n* two\n+ three\n## Sub", [["Title, with comma"], ["one"], ["two"], ["three"], ["Sub"]]],
    ["Line one\n\n  Line two  ", [["Line one"], ["Line two"]]],
    ["-5 stays\n**bold**", [["-5 stays"], ["**bold**"]]],
    ["#\n##", [[""]]],
  ])("%j", (md, rows) => {
    expect(markdownRows(md)).toEqual(rows);
  });
});
