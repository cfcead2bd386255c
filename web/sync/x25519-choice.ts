// Which X25519 the page's sync records use, decided once per page: libsodium's WebAssembly build when it
// loads and gives the known answers for keys and for whole records, else the web platform's crypto when
// that gives them, else plain JavaScript (see x25519.ts for why the order matters in the web view).

import { JAVASCRIPT_X25519, passesKnownAnswers, platformX25519, recordsAgree, type X25519 } from "./x25519";
import { sodiumX25519 } from "./x25519-sodium";

/** The first of the given candidates that gives the known answers; JavaScript's when none does. */
export async function chooseX25519(subtle: SubtleCrypto | undefined, webAssembly?: X25519 | null): Promise<X25519> {
  if (webAssembly && (await passesKnownAnswers(webAssembly)) && (!webAssembly.records || recordsAgree(webAssembly.records))) {
    return webAssembly;
  }
  if (!subtle) return JAVASCRIPT_X25519;
  const candidate = platformX25519(subtle);
  return (await passesKnownAnswers(candidate)) ? candidate : JAVASCRIPT_X25519;
}

let chosen: Promise<X25519> | null = null;

/** The page's X25519: decided once, on first use. */
export function pageX25519(): Promise<X25519> {
  chosen ??= sodiumX25519().then((webAssembly) => chooseX25519(globalThis.crypto?.subtle, webAssembly));
  return chosen;
}
