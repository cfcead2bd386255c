import { describe, expect, it } from "vitest";
import { BUILT_CLOUD_CONFIG, backendClientAddress, type CloudConfig, DEFAULT_CLOUD_URL, missingCloudAddressMessage } from "./cloud-config";

const hosted: CloudConfig = { defaultCloudUrl: "https://morvo.actions.example.net/chat", actionsSuffix: "actions.example.net", clientSuffix: "api.example.net", scheme: "https" };
const loopback: CloudConfig = { defaultCloudUrl: "http://127.0.0.1:18390/chat", actionsSuffix: "127.0.0.1:18390", clientSuffix: "127.0.0.1:18390", scheme: "http" };

describe("backendClientAddress", () => {
  it.each([
    ["https://morvo.actions.example.net/chat", hosted, "https://morvo.api.example.net"],
    ["https://Morvo.Actions.Example.NET/chat/?x=1#y", hosted, "https://morvo.api.example.net"],
    ["  https://a.b.actions.example.net  ", hosted, "https://a.b.api.example.net"],
    ["http://morvo.actions.example.net/chat", hosted, "https://morvo.api.example.net"],
    ["https://actions.example.net/chat", hosted, "https://api.example.net"],
    // only at a label boundary
    ["https://evilactions.example.net/chat", hosted, null],
    ["https://morvo.actions.example.net.attacker.io/chat", hosted, null],
    // the port belongs to the host that must end in the suffix
    ["https://morvo.actions.example.net:8443/chat", hosted, null],
    ["https://morvo.elsewhere.net/chat", hosted, null],
    ["not a url", hosted, null],
    ["", hosted, null],
    ["ftp://morvo.actions.example.net/chat", hosted, null],
    ["http://127.0.0.1:18390/chat", loopback, "http://127.0.0.1:18390"],
    ["http://127.0.0.1:18391/chat", loopback, null],
    ["http://morvo.actions.localhost:18390/chat", { ...loopback, actionsSuffix: "actions.localhost:18390", clientSuffix: "api.localhost:18390" }, "http://morvo.api.localhost:18390"],
  ])("maps %j", (url, config, expected) => {
    expect(backendClientAddress(url, config)).toBe(expected);
  });

  it("accepts a suffix written with a leading dot", () => {
    expect(backendClientAddress("https://x.actions.example.net/chat", { ...hosted, actionsSuffix: ".actions.example.net", clientSuffix: ".api.example.net" })).toBe("https://x.api.example.net");
  });

  it("maps the built-in default endpoint, which ends in /chat", () => {
    expect(DEFAULT_CLOUD_URL).toMatch(/\/chat$/);
    expect(backendClientAddress(DEFAULT_CLOUD_URL)).not.toBeNull();
  });

  it("names the suffix the address must have", () => {
    expect(missingCloudAddressMessage(hosted)).toContain("(it must be on actions.example.net)");
    expect(missingCloudAddressMessage()).toContain(BUILT_CLOUD_CONFIG.actionsSuffix);
  });
});
