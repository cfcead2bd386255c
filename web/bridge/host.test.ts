import { describe, expect, it } from "vitest";
import { isDesktopShell } from "./host";
describe("host", () => { it("is not the shell under node", () => { expect(isDesktopShell()).toBe(false); }); });
