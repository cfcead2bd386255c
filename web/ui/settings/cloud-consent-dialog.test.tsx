// @vitest-environment happy-dom
// The consent question as the shell shows it: open while a caller waits, and every way out answers.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { CLOUD_AI_CONSENT_TITLE, cloudConsent, requireCloudConsent, revokeCloudConsent } from "@/engine/controller/consent";
import { CloudConsentDialog } from "./cloud-consent-dialog";

afterEach(() => {
  cleanup();
  revokeCloudConsent();
});

describe("the cloud consent dialog", () => {
  it("stays closed while nobody asks", () => {
    render(<CloudConsentDialog />);
    expect(screen.queryByText(CLOUD_AI_CONSENT_TITLE)).toBeNull();
  });

  it.each([
    { name: "Allow answers yes and keeps the consent", act: () => fireEvent.click(screen.getByRole("button", { name: "Allow" })), answer: true },
    { name: "Not now answers no", act: () => fireEvent.click(screen.getByRole("button", { name: "Not now" })), answer: false },
    { name: "Escape answers no", act: () => fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" }), answer: false },
  ])("$name", async ({ act: answerIt, answer }) => {
    render(<CloudConsentDialog />);
    let asked!: Promise<boolean>;
    act(() => {
      asked = requireCloudConsent();
    });
    expect(screen.getByRole("dialog", { name: CLOUD_AI_CONSENT_TITLE })).toBeTruthy();
    expect(screen.getByRole("link", { name: "Privacy Policy" }).getAttribute("href")).toMatch(/^https:\/\//);
    act(() => answerIt());
    await expect(asked).resolves.toBe(answer);
    expect(cloudConsent.has()).toBe(answer);
    expect(cloudConsent.isPending()).toBe(false);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
