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
    // A cell a spreadsheet would run as a formula is kept text; plain numbers stay numbers.
    ['=HYPERLINK("http://x","y")', `"'=HYPERLINK(""http://x"",""y"")"`],
    ["+1+2", "'+1+2"],
    ["-2+3", "'-2+3"],
    ["-$3.10", "'-$3.10"],
    ["@SUM(A1)", "'@SUM(A1)"],
    ["\tcmd", "'\tcmd"],
    ["\r=1", `"'\r=1"`],
    ["a=1", "a=1"],
    ["-3.5", "-3.5"],
    ["+42", "+42"],
    ["-.5", "-.5"],
    ["1e-3", "1e-3"],
    ["-1.5E+3", "-1.5E+3"],
    ["-", "'-"],
    ["- item", "'- item"],
  ])("writes %j as %j", (cell, quoted) => {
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
