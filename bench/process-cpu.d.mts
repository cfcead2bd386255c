export type CpuByKind = { host: number; web: number; network: number; other: number };
export function treeCpuSeconds(pid: number): CpuByKind;
export function coreShare(before: CpuByKind, after: CpuByKind, seconds: number): CpuByKind;
