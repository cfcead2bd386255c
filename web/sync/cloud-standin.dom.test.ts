// @vitest-environment happy-dom
import { expect, it } from "vitest";
import { startCloudStandIn } from "./testing/cloud-standin";

// Page tests run in a DOM environment, whose fetch sends the page's origin and whose module addresses are
// page addresses; the stand-in helper must work there too.
it("starts the stand-in and signs in from a DOM test environment when the page origin is named", async () => {
  const cloud = await startCloudStandIn({ origins: [window.location.origin] });
  try {
    const { client } = await cloud.signIn("dom@example.com");
    expect((await client.query<{ email: string }>("users:me")).email).toBe("dom@example.com");
  } finally {
    await cloud.stop();
  }
});
