// What the web view test of the recovery phrase runs inside the real window: the page's own modules.
export { newRecoveryPhrase, openKeyEnvelope, phraseKey, sealKeyEnvelope } from "../../../../web/sync/recovery";
export { fromBase64Url, toBase64Url } from "../../../../web/sync/base64url";
