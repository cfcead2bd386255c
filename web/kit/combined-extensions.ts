// The Markdown tokenizer combines its syntax extensions anew for every text it reads, and the reply view reads
// a reply block by block: the same few extensions were merged again for each block, a twelfth of the page's
// script while a reply streams in the desktop web view. Here a list of the same extensions, in the same order,
// is combined once and the result shared: the tokenizer only reads the combined tables. Every import of the
// combining module goes through this one (see the build's aliases).
import type { Extension, NormalizedExtension } from "micromark-util-types";
import { combineExtensions as combineAnew, combineHtmlExtensions } from "../node_modules/micromark-util-combine-extensions/index.js";

export { combineHtmlExtensions };

interface Step {
  next: WeakMap<object, Step>;
  combined?: NormalizedExtension;
}

const first = new WeakMap<object, Step>();

/** What `combineAnew` answers for `extensions`, remembered by the identity of each one in turn. */
export function combineExtensions(extensions: ReadonlyArray<Extension>): NormalizedExtension {
  if (extensions.length === 0 || extensions.some((extension) => typeof extension !== "object" || extension === null)) return combineAnew(extensions);
  let steps = first;
  let step: Step | undefined;
  for (const extension of extensions) {
    step = steps.get(extension);
    if (!step) {
      step = { next: new WeakMap() };
      steps.set(extension, step);
    }
    steps = step.next;
  }
  step!.combined ??= combineAnew(extensions);
  return step!.combined;
}
