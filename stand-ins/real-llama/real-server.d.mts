import type { ChildProcess } from "node:child_process";

export const TINY_MODEL: { text: string; tool: string; afterTool: string };
export function realServerProgram(): string;
export function makeTinyModel(program: string, context?: number, tool?: string, options?: { endless?: boolean }): string;
export function makeTinyProjector(program: string, model: string): string;
export function serverThreads(): string;
export function freePort(): Promise<number>;
export interface StartedServer {
  child: ChildProcess;
  url: string;
  exited: Promise<{ code: number | null; signal: NodeJS.Signals | null }>;
  output(): string;
}
export function startServer(program: string, args: string[], env?: Record<string, string>): Promise<StartedServer>;
