// Argument checking for backend functions: every function declares the shape of its one argument object,
// and a call that does not match is refused with a sentence naming the function and the field, so a caller's
// mistake shows up as a clear error rather than as odd state.
//
// A shape maps field names to types: "string", "integer", "number", "boolean", "object", "array", "any",
// optionally followed by "?" (may be absent) and/or written with "|null" (may be null), a list of allowed
// literal values (with `undefined` among them when the field may be absent), or a nested shape object (a plain object whose fields are checked the same way).

function typeOk(type, value) {
  switch (type) {
    case "string": return typeof value === "string";
    case "integer": return Number.isSafeInteger(value);
    case "number": return typeof value === "number" && Number.isFinite(value);
    case "boolean": return typeof value === "boolean";
    case "object": return value !== null && typeof value === "object" && !Array.isArray(value);
    case "array": return Array.isArray(value);
    case "any": return value !== undefined;
    default: throw new Error(`unknown type ${type}`);
  }
}

function describe(spec) {
  if (Array.isArray(spec)) return `one of ${spec.filter((v) => v !== undefined).map((v) => JSON.stringify(v)).join(", ")}`;
  if (typeof spec === "object") return "an object";
  const base = spec.replace("?", "").split("|");
  const names = { string: "a text", integer: "an integer", number: "a number", boolean: "true or false", object: "an object", array: "a list", any: "a value", null: "null" };
  return base.map((t) => names[t] ?? t).join(" or ");
}

/** Returns an error sentence, or null when `value` matches `shape`. `where` names the value in the sentence. */
export function checkShape(value, shape, where) {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return `${where} must be an object`;
  for (const key of Object.keys(value)) {
    if (!(key in shape)) return `${where}: unexpected field "${key}"`;
  }
  for (const [key, spec] of Object.entries(shape)) {
    const problem = checkField(value[key], spec, `${where}: "${key}"`, key in value);
    if (problem) return problem;
  }
  return null;
}

function checkField(value, spec, where, present) {
  if (Array.isArray(spec)) {
    if (!present || value === undefined) return spec.includes(undefined) ? null : `${where} is missing`;
    return spec.includes(value) ? null : `${where} must be ${describe(spec)}`;
  }
  if (typeof spec === "object") {
    if (!present) return `${where} is missing`;
    return checkShape(value, spec, where);
  }
  const optional = spec.endsWith("?");
  const types = spec.replace("?", "").split("|");
  if (!present || value === undefined) return optional ? null : `${where} is missing`;
  if (value === null) return types.includes("null") ? null : `${where} must be ${describe(spec)}`;
  return types.some((t) => t !== "null" && typeOk(t, value)) ? null : `${where} must be ${describe(spec)}`;
}

/** Checks every element of a list against a shape; answers the first error sentence or null. */
export function checkList(list, shape, where) {
  for (let i = 0; i < list.length; i += 1) {
    const problem = checkShape(list[i], shape, `${where}[${i}]`);
    if (problem) return problem;
  }
  return null;
}
