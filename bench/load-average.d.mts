export function loadAverage(): string;
export function loadNow(): number;
export function loadOver(samples: number[]): string;
