export function descendants(pid: number): number[];
export function treePssMiB(pid: number): number;
