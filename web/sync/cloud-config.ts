// Where the cloud lives. The deployment answers on two domains: HTTP actions (the cloud chat, tool, image
// and connector routes; the settings' cloud URL points there) and the client API (functions and
// subscriptions). Every value is build-time configuration so that a local stand-in can take the cloud's
// place: VITE_MORVO_CLOUD_URL when building, from which the build derives VITE_MORVO_CLOUD_SCHEME,
// VITE_MORVO_CLOUD_ACTIONS_SUFFIX and VITE_MORVO_CLOUD_CLIENT_SUFFIX unless they are given (cloud-build-env.ts;
// the run command points the address at the loopback stand-in).

export interface CloudConfig {
  /** The default cloud endpoint: an address on the HTTP-actions domain ending in "/chat". */
  defaultCloudUrl: string;
  /** Domain suffix of HTTP-actions hosts, optionally with a port ("actions.example.net", "127.0.0.1:18390"). */
  actionsSuffix: string;
  /** The suffix that replaces it to form the client-API host. */
  clientSuffix: string;
  /** Scheme of the client-API address: "https", or "http" for a loopback stand-in. */
  scheme: "https" | "http";
}

const env = (import.meta.env ?? {}) as Record<string, string | undefined>;

function pick(name: string, fallback: string): string {
  const value = env[name];
  return typeof value === "string" && value.trim() !== "" ? value.trim() : fallback;
}

export const BUILT_CLOUD_CONFIG: CloudConfig = {
  defaultCloudUrl: pick("VITE_MORVO_CLOUD_URL", "https://morvo.actions.vedadav.net/chat"),
  actionsSuffix: pick("VITE_MORVO_CLOUD_ACTIONS_SUFFIX", "actions.vedadav.net"),
  clientSuffix: pick("VITE_MORVO_CLOUD_CLIENT_SUFFIX", "api.vedadav.net"),
  scheme: pick("VITE_MORVO_CLOUD_SCHEME", "https") === "http" ? "http" : "https",
};

export const DEFAULT_CLOUD_URL = BUILT_CLOUD_CONFIG.defaultCloudUrl;

function bareSuffix(suffix: string): string {
  return suffix.trim().toLowerCase().replace(/^\.+/, "");
}

/**
 * Maps a cloud URL to the backend client's address: when the URL parses and its host (with port) ends in
 * the HTTP-actions suffix at a label boundary, the client-API host with the configured scheme; else null.
 * Path and query are dropped.
 */
export function backendClientAddress(cloudUrl: string, config: CloudConfig = BUILT_CLOUD_CONFIG): string | null {
  let url: URL;
  try {
    url = new URL(cloudUrl.trim());
  } catch {
    return null;
  }
  if (url.protocol !== "https:" && url.protocol !== "http:") return null;
  const host = url.host.toLowerCase();
  const suffix = bareSuffix(config.actionsSuffix);
  if (suffix === "") return null;
  let prefix: string;
  if (host === suffix) prefix = "";
  else if (host.endsWith(`.${suffix}`)) prefix = host.slice(0, host.length - suffix.length);
  else return null;
  return `${config.scheme}://${prefix}${bareSuffix(config.clientSuffix)}`;
}

/** The sentence shown when the cloud URL gives no backend address. */
export function missingCloudAddressMessage(config: CloudConfig = BUILT_CLOUD_CONFIG): string {
  return `Set the cloud URL in Settings to your Morvo AI cloud address (it must be on ${bareSuffix(config.actionsSuffix)}).`;
}
