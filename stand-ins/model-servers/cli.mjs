// Command lines of the local model servers: "-x value" and "--name value" pairs in any order, flags without
// a value, and anything else as a positional word. A word that starts with "-" and a letter is a flag, so
// negative numbers ("--seed -1") are values.

const isFlag = (word) => /^--?[A-Za-z]/.test(word);

/** Parses argv (without node and the script) into {options: {flag: value|true}, positional: [...]}. */
export function parseCommandLine(argv) {
  const options = {};
  const positional = [];
  for (let i = 0; i < argv.length; i += 1) {
    const word = argv[i];
    if (!isFlag(word)) {
      positional.push(word);
      continue;
    }
    const next = argv[i + 1];
    if (next !== undefined && !isFlag(next)) {
      options[word] = next;
      i += 1;
    } else {
      options[word] = true;
    }
  }
  return { options, positional };
}

/** The value of the first of `names` given with a value, else `fallback`. */
export function option(options, names, fallback) {
  for (const name of names) {
    if (typeof options[name] === "string") return options[name];
  }
  return fallback;
}

/** A TCP port from a command-line value; exits with a message when it is not one. */
export function portOption(options, names, fallback) {
  const text = option(options, names, String(fallback));
  const port = Number(text);
  if (!Number.isInteger(port) || port < 0 || port > 65535) fail(`invalid port: ${text}`);
  return port;
}

/** Only the loopback address is served; anything else is refused rather than silently rebound. */
export function loopbackHost(options, names) {
  const host = option(options, names, "127.0.0.1");
  if (host !== "127.0.0.1" && host !== "localhost") fail(`this stand-in listens on 127.0.0.1 only, not ${host}`);
  return "127.0.0.1";
}

export function fail(message) {
  process.stderr.write(`${message}\n`);
  process.exit(1);
}

/**
 * Exits as the real program does when argv holds an option it does not know, or a word that is no
 * option's value. `known` maps each option to whether it takes a value. The lists hold only the options
 * the app uses (in the real programs' own spelling and aliases), so a wrong command line fails the tests
 * instead of passing here and failing with the real program.
 */
export function refuseUnknownOptions(argv, known, complaint) {
  for (let i = 0; i < argv.length; i += 1) {
    const word = argv[i];
    if (!Object.hasOwn(known, word)) fail(`error: ${complaint}: ${word}`);
    if (known[word]) {
      if (i + 1 >= argv.length) fail(`error: ${word} needs a value`);
      i += 1;
    }
  }
}
