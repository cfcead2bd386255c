// The cloud's build configuration from one address. VITE_MORVO_CLOUD_URL alone is enough: the client API's
// scheme comes from the address's protocol, and the two domain suffixes from its host — a loopback stand-in
// serves both APIs on its own host and port; a deployment on "<name>.actions.<domain>" has its client API on
// "<name>.api.<domain>". Values given explicitly win. An address none of this fits stops the build with a
// sentence that says what to set, instead of a page that can only answer "Sign-in is unavailable".

export const CLOUD_BUILD_VARIABLES = [
  "VITE_MORVO_CLOUD_URL",
  "VITE_MORVO_CLOUD_SCHEME",
  "VITE_MORVO_CLOUD_ACTIONS_SUFFIX",
  "VITE_MORVO_CLOUD_CLIENT_SUFFIX",
] as const;

type CloudBuildEnv = Partial<Record<(typeof CLOUD_BUILD_VARIABLES)[number], string>>;

const given = (value: string | undefined) => (typeof value === "string" && value.trim() !== "" ? value.trim() : undefined);

function isLoopback(hostname: string): boolean {
  return hostname === "localhost" || hostname === "[::1]" || /^127(\.\d{1,3}){3}$/.test(hostname);
}

/**
 * The four variables the page is built with, or an Error whose message is the sentence the build stops
 * with. Without VITE_MORVO_CLOUD_URL nothing is derived: the page keeps its packaged cloud.
 */
export function deriveCloudBuildEnv(env: CloudBuildEnv): CloudBuildEnv | Error {
  const address = given(env.VITE_MORVO_CLOUD_URL);
  if (address === undefined) return {};
  const refuse = (why: string) =>
    new Error(
      `VITE_MORVO_CLOUD_URL "${address}" can't be used: ${why}. ` +
        "Give the cloud's chat address (https://NAME.actions.DOMAIN/chat, or http://127.0.0.1:PORT/chat for the stand-in), " +
        "or set VITE_MORVO_CLOUD_SCHEME, VITE_MORVO_CLOUD_ACTIONS_SUFFIX and VITE_MORVO_CLOUD_CLIENT_SUFFIX as well.",
    );
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return refuse("it is not an address");
  }
  const loopback = isLoopback(url.hostname);
  if (url.protocol !== "https:" && !(url.protocol === "http:" && loopback)) {
    return refuse("it must use https (plain http only on this machine's loopback address)");
  }
  let actions = given(env.VITE_MORVO_CLOUD_ACTIONS_SUFFIX);
  let client = given(env.VITE_MORVO_CLOUD_CLIENT_SUFFIX);
  if (actions === undefined || client === undefined) {
    const host = url.host.toLowerCase();
    let derivedActions: string;
    let derivedClient: string;
    if (loopback) {
      derivedActions = derivedClient = host;
    } else {
      const match = /^[^.]+\.(actions\.(.+))$/.exec(host);
      if (!match) return refuse('its host is not of the form NAME.actions.DOMAIN, so the client API\'s host can\'t be told');
      derivedActions = match[1];
      derivedClient = `api.${match[2]}`;
    }
    actions ??= derivedActions;
    client ??= derivedClient;
  }
  const scheme = given(env.VITE_MORVO_CLOUD_SCHEME) ?? url.protocol.slice(0, -1);
  if (scheme !== "https" && scheme !== "http") return refuse(`VITE_MORVO_CLOUD_SCHEME must be https or http, not "${scheme}"`);
  return {
    VITE_MORVO_CLOUD_URL: address,
    VITE_MORVO_CLOUD_SCHEME: scheme,
    VITE_MORVO_CLOUD_ACTIONS_SUFFIX: actions,
    VITE_MORVO_CLOUD_CLIENT_SUFFIX: client,
  };
}
