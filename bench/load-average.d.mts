export function loadAverage(): string;
