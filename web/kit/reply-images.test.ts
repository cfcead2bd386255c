import { describe, expect, it } from "vitest";
import { localImageAddress, ownImagePrefix, srcsetAddresses } from "./reply-images";

const OWN = ownImagePrefix({ protocol: "morvo:", host: "localhost" });

describe("localImageAddress", () => {
  it.each([
    ["a path on our page", "/images/a.png", "morvo://localhost/images/a.png"],
    ["a relative path", "a.png", "morvo://localhost/a.png"],
    ["our page in full", "morvo://localhost/a.png", "morvo://localhost/a.png"],
    ["a data image", "data:image/png;base64,AAAA", "data:image/png;base64,AAAA"],
    ["a data image in capitals", "DATA:image/gif;base64,R0lG", "DATA:image/gif;base64,R0lG"],
    ["a blob", "blob:morvo://localhost/5f1c", "blob:morvo://localhost/5f1c"],
    ["an outside page", "https://example.org/a.png?d=secret", undefined],
    ["an outside page without a scheme", "//example.org/a.png", undefined],
    ["a path that climbs out of our page", "morvo://localhost/../../x", "morvo://localhost/x"],
    ["another host of our scheme", "morvo://elsewhere/a.png", undefined],
    ["a host that begins like ours", "morvo://localhost.example.org/a.png", undefined],
    ["a data page that is not an image", "data:text/html,<script>1</script>", undefined],
    ["a script address", "javascript:alert(1)", undefined],
    ["no address", undefined, undefined],
  ])("%s", (_name, address, expected) => {
    expect(localImageAddress(address, OWN)).toBe(expected);
  });
});

describe("srcsetAddresses", () => {
  it.each([
    ["one candidate", "a.png", ["a.png"]],
    ["candidates with descriptors", "a.png 1x, https://x.org/b.png 2x", ["a.png", "https://x.org/b.png"]],
    ["a data address holding a comma", "data:image/png;base64,AA== 1x, b.png 2x", ["data:image/png;base64,AA==", "b.png"]],
    ["candidates without spaces after the comma", "a.png 1x,b.png 2x", ["a.png", "b.png"]],
    ["a trailing comma ends the address", "a.png,b.png", ["a.png,b.png"]],
    ["nothing", "  , ", []],
  ])("%s", (_name, srcset, expected) => {
    expect(srcsetAddresses(srcset)).toEqual(expected);
  });
});
