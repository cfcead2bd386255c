import { describe, expect, it } from "vitest";
import { asksForInteractiveAnswer, interactivePieces, matchesPieces } from "./interactive-answer";
import { PROMPT_LIBRARY } from "./prompt-library";

const text = (id: number) => PROMPT_LIBRARY.flatMap((c) => c.prompts).find((p) => p.id === id)!.text;

/** The straightforward form of the test: pieces joined by lazy gaps, the whole message matched. */
function originalPattern(pieces: readonly string[]): RegExp {
  const escape = (piece: string) => piece.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  return new RegExp(`^\\s*${pieces.map(escape).join("[\\s\\S]*?")}\\s*$`);
}

/** A small seeded generator, so a failing case can be replayed. */
function random(seed: number) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1_664_525 + 1_013_904_223) >>> 0;
    return state / 2 ** 32;
  };
}

describe("asksForInteractiveAnswer", () => {
  it.each([
    ["prompt 275 with its options filled in", text(275).replace("[OPTION A]", "tea").replace("[OPTION B]", "coffee").replace("[OPTION C]", "cocoa"), true],
    ["the same with a sentence appended", `${text(275).replace(/\[[^\]]+\]/g, "x")} Also add a chart.`, false],
    ["a game with white space around", "  \nMake a quick game of Snake I can play right here in the chat.\t ", true],
    ["the start of a prompt only", "Make a quick game of Snake", false],
    ["prompt 283 exactly", text(283), true],
    ["prompt 283 changed", text(283).replace("km", "kilometre"), false],
    ["a trailing placeholder filled with lines", "Scale this recipe with a servings slider so every quantity updates: 2 eggs\n100 g flour", true],
    ["the dashboard prompt filled", text(318).replace("[QUESTION OR GOAL]", "churn by region"), true],
    ["letter case matters", text(283).toLowerCase(), false],
    ["a prompt of another category", text(1), false],
  ])("%s: %s", (_name, message, expected) => {
    expect(asksForInteractiveAnswer(message)).toBe(expected);
  });

  it("is false for every prompt outside the interactive categories, as written", () => {
    for (const c of PROMPT_LIBRARY.filter((c) => c.id !== "interactive" && c.id !== "dashboards")) {
      for (const p of c.prompts) expect(asksForInteractiveAnswer(p.text), `${p.id}`).toBe(false);
    }
  });

  it("answers a long message shaped like prompt 275 without backtracking", () => {
    const pieces = text(275).split(/\[[^\]]+\]/);
    const message = `${pieces[0]}${`${pieces[1]}${pieces[2]}`.repeat(2_400)}x`;
    expect(message.length).toBeGreaterThan(16_000);
    expect(asksForInteractiveAnswer(message)).toBe(false);
  });

  it("agrees with the lazy-gap pattern on thousands of strings built from the prompts' pieces", () => {
    const next = random(20_261_214);
    const all = interactivePieces();
    const fillers = ["", " ", "\n", "x", "Snake", "[A]", "  \t", "2048", ".", "e.g."];
    const pick = <T,>(list: readonly T[]) => list[Math.floor(next() * list.length)];
    let agreedTrue = 0;
    for (let i = 0; i < 5_000; i++) {
      const pieces = pick(all);
      const own = pick(all);
      // Mostly the prompt's own pieces with fillers between; sometimes pieces dropped, repeated or mixed in.
      const parts: string[] = [pick(["", " ", "\n "])];
      for (const [k, piece] of pieces.entries()) {
        const roll = next();
        if (roll < 0.06) continue;
        parts.push(roll < 0.1 ? piece + piece : roll < 0.14 ? pick(own) : piece);
        if (k < pieces.length - 1) parts.push(pick(fillers) + pick(fillers));
      }
      parts.push(pick(["", " ", "\n", "x", "."]));
      const message = parts.join("");
      const expected = all.some((p) => originalPattern(p).test(message));
      expect(all.some((p) => matchesPieces(message, p)), JSON.stringify(message)).toBe(expected);
      if (expected) agreedTrue++;
    }
    expect(agreedTrue).toBeGreaterThan(500);
    expect(agreedTrue).toBeLessThan(4_500);
  });
});
