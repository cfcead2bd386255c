import { spawnSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { backendClientAddress } from "./cloud-config";
import { deriveCloudBuildEnv } from "./cloud-build-env";

describe("the cloud's build configuration from one address", () => {
  it.each([
    [
      "a deployment's actions address",
      { VITE_MORVO_CLOUD_URL: "https://calm-otter-12.actions.example.net/chat" },
      { VITE_MORVO_CLOUD_SCHEME: "https", VITE_MORVO_CLOUD_ACTIONS_SUFFIX: "actions.example.net", VITE_MORVO_CLOUD_CLIENT_SUFFIX: "api.example.net" },
      "https://calm-otter-12.api.example.net",
    ],
    [
      "the loopback stand-in",
      { VITE_MORVO_CLOUD_URL: "http://127.0.0.1:18390/chat" },
      { VITE_MORVO_CLOUD_SCHEME: "http", VITE_MORVO_CLOUD_ACTIONS_SUFFIX: "127.0.0.1:18390", VITE_MORVO_CLOUD_CLIENT_SUFFIX: "127.0.0.1:18390" },
      "http://127.0.0.1:18390",
    ],
    [
      "localhost over https, upper case",
      { VITE_MORVO_CLOUD_URL: "https://LOCALHOST:8443/chat" },
      { VITE_MORVO_CLOUD_SCHEME: "https", VITE_MORVO_CLOUD_ACTIONS_SUFFIX: "localhost:8443", VITE_MORVO_CLOUD_CLIENT_SUFFIX: "localhost:8443" },
      "https://localhost:8443",
    ],
    [
      "explicit values, which win",
      { VITE_MORVO_CLOUD_URL: "https://a.b.example.org/chat", VITE_MORVO_CLOUD_ACTIONS_SUFFIX: "b.example.org", VITE_MORVO_CLOUD_CLIENT_SUFFIX: "client.example.org" },
      { VITE_MORVO_CLOUD_SCHEME: "https", VITE_MORVO_CLOUD_ACTIONS_SUFFIX: "b.example.org", VITE_MORVO_CLOUD_CLIENT_SUFFIX: "client.example.org" },
      "https://a.client.example.org",
    ],
  ])("%s", (_, env, expected, clientAddress) => {
    const derived = deriveCloudBuildEnv(env);
    expect(derived).toEqual({ VITE_MORVO_CLOUD_URL: env.VITE_MORVO_CLOUD_URL, ...expected });
    const config = derived as Record<string, string>;
    // The page then finds its backend from the default address alone.
    expect(
      backendClientAddress(config.VITE_MORVO_CLOUD_URL, {
        defaultCloudUrl: config.VITE_MORVO_CLOUD_URL,
        actionsSuffix: config.VITE_MORVO_CLOUD_ACTIONS_SUFFIX,
        clientSuffix: config.VITE_MORVO_CLOUD_CLIENT_SUFFIX,
        scheme: config.VITE_MORVO_CLOUD_SCHEME as "http" | "https",
      }),
    ).toBe(clientAddress);
  });

  it("derives nothing without an address", () => {
    expect(deriveCloudBuildEnv({})).toEqual({});
    expect(deriveCloudBuildEnv({ VITE_MORVO_CLOUD_URL: "  " })).toEqual({});
  });

  it.each([
    ["not an address", "example.net/chat", "it is not an address"],
    ["plain http to another machine", "http://calm-otter-12.actions.example.net/chat", "it must use https"],
    ["another protocol", "ftp://127.0.0.1/chat", "it must use https"],
    ["a host without the actions label", "https://cloud.example.net/chat", "its host is not of the form NAME.actions.DOMAIN"],
  ])("refuses %s with a sentence that says what to set", (_, address, why) => {
    const refused = deriveCloudBuildEnv({ VITE_MORVO_CLOUD_URL: address });
    expect(refused).toBeInstanceOf(Error);
    expect((refused as Error).message).toContain(`VITE_MORVO_CLOUD_URL "${address}" can't be used: ${why}`);
    expect((refused as Error).message).toContain("VITE_MORVO_CLOUD_ACTIONS_SUFFIX");
  });

  it("stops the page's build when the address can't be used", () => {
    const web = fileURLToPath(new URL("..", import.meta.url));
    const build = spawnSync("npx", ["vite", "build", "--outDir", "/nonexistent-never-written"], {
      cwd: web,
      env: { ...process.env, VITE_MORVO_CLOUD_URL: "https://cloud.example.net/chat" },
      encoding: "utf8",
      timeout: 120_000,
    });
    expect(build.status).not.toBe(0);
    expect(build.stdout + build.stderr).toContain(`VITE_MORVO_CLOUD_URL "https://cloud.example.net/chat" can't be used`);
  });
});
