#!/usr/bin/env node
// Sums every JUnit report in a folder into the one closing line CI reads: "N passed, N failed".
// A step that could not run at all (a failed build) leaves a line in steps-failed.txt and counts as failed.
import { readdirSync, readFileSync, existsSync } from "node:fs";
import { join } from "node:path";

const dir = process.argv[2] ?? "reports";
let passed = 0;
let failed = 0;
// The slowest suites: a test file for the page's runner, a test program's case for the host's. They name what
// to look at first when the run grows past its budget.
const durations = [];
const attribute = (tag, key) => tag.match(new RegExp(`\\b${key}="([^"]*)"`))?.[1];
for (const name of existsSync(dir) ? readdirSync(dir) : []) {
  if (!name.endsWith(".xml")) continue;
  const xml = readFileSync(join(dir, name), "utf8");
  // Count test cases, not suite totals: runners disagree on whether errors are inside failures.
  for (const match of xml.matchAll(/<testcase\b[^>]*?(\/>|>([\s\S]*?)<\/testcase>)/g)) {
    const body = match[2] ?? "";
    if (/<skipped\b/.test(body)) continue;
    if (/<(failure|error)\b/.test(body)) failed++;
    else passed++;
  }
  const timed = name === "ctest.xml" ? /<testcase\b[^>]*>/g : /<testsuite\b[^>]*>/g;
  for (const [tag] of xml.matchAll(timed)) {
    const suite = name === "ctest.xml" ? `host: ${attribute(tag, "name")}` : attribute(tag, "name");
    durations.push([suite, Number(attribute(tag, "time") ?? 0)]);
  }
}
const stageTimes = join(dir, "stage-times.txt");
if (existsSync(stageTimes)) process.stdout.write(readFileSync(stageTimes, "utf8"));
const slowest = durations.filter(([, seconds]) => seconds > 0).sort((a, b) => b[1] - a[1]).slice(0, 10);
if (slowest.length > 0) {
  console.log("slowest suites:");
  for (const [suite, seconds] of slowest) console.log(`  ${seconds.toFixed(1).padStart(7)} s  ${suite}`);
}

const stepsFile = join(dir, "steps-failed.txt");
if (existsSync(stepsFile)) {
  const steps = readFileSync(stepsFile, "utf8").split("\n").filter(Boolean);
  for (const step of steps) console.log(`step failed: ${step}`);
  failed += steps.length;
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed > 0 || passed === 0 ? 1 : 0);
