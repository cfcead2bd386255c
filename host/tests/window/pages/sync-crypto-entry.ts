// What the web view test of the sync cryptography runs inside the real window: the page's own modules.
export { decryptRecord, encryptRecord, opAuthMessage, signOp, verifyOpTag } from "../../../../web/sync/crypto";
export { NATIVE_BASE64, decodeInJavaScript, encodeInJavaScript, fromBase64Url, toBase64Url } from "../../../../web/sync/base64url";
export { JAVASCRIPT_X25519, platformX25519 } from "../../../../web/sync/x25519";
export { pageX25519 } from "../../../../web/sync/x25519-choice";
