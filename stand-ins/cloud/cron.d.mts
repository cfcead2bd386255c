// Types of the stand-in's evaluator, for the page's tests that compare it with the page's own.
export function nextCronTime(expr: string, tz: string, afterMs: number): number | null;
export function parseCron(expr: string): unknown[];
