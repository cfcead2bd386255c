// The page's end of the bridge, injected by the host into the top frame of its own page before any page
// script runs. Calls go to the host's bridge script (a script world of the host's own, see bridge.js)
// as events on this document, which frames of other origins cannot reach; results, events and channel
// messages come back the same way.
(() => {
  if (window.__MORVO_INTERNALS__) return;
  const listeners = new Map(); // event name -> Map(id -> handler)
  const channels = new Map(); // id -> channel
  const pending = new Map(); // call id -> {resolve, reject}
  let nextListener = 1;
  // Call and channel numbers of this document start at a random multiple of 2^20 (still below 2^53): a
  // result or channel message sent to the document that a reload replaced must find nothing here, rather
  // than a call or channel of ours that happens to carry the same number.
  const firstNumber = crypto.getRandomValues(new Uint32Array(1))[0] * 2 ** 20 + 1;
  let nextChannel = firstNumber;
  let nextCall = firstNumber;

  class Channel {
    constructor() {
      this.id = nextChannel++;
      this.onmessage = () => {};
      channels.set(this.id, this);
    }
    toJSON() {
      return { __channel__: this.id };
    }
  }

  function invoke(cmd, args = {}) {
    const id = nextCall++;
    let text;
    try {
      // Channels turn into {"__channel__": id} here; anything that is not JSON is refused on this side.
      text = JSON.stringify({ id, cmd: String(cmd), args: args ?? {} });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      document.dispatchEvent(new CustomEvent("morvo:call", { detail: `${id}\n${text}` }));
    });
  }

  // The host's answer to the message: the call's result when it finished at once, else only that the
  // call was taken, and its result comes through deliver().
  document.addEventListener("morvo:taken", (event) => {
    const detail = String(event.detail);
    const cut = detail.indexOf("\n");
    const id = Number(detail.slice(0, cut));
    const taken = JSON.parse(detail.slice(cut + 1));
    if (taken && taken.queued) return;
    const call = pending.get(id);
    pending.delete(id);
    if (!call) return;
    if (taken && taken.ok === true) call.resolve(taken.value);
    else call.reject(String(taken ? taken.error : "no reply"));
  });

  // Results, events and channel messages, in the order the host queued them.
  function deliver(items) {
    for (const item of items) {
      if ("reply" in item) {
        const call = pending.get(item.reply);
        pending.delete(item.reply);
        if (call) item.ok ? call.resolve(item.value) : call.reject(String(item.error));
      } else if ("channel" in item) {
        const channel = channels.get(item.channel);
        if (channel) channel.onmessage(item.message);
      } else if ("event" in item) {
        for (const [id, listener] of listeners.get(item.event) ?? []) {
          try {
            listener({ event: item.event, id, payload: item.payload });
          } catch (error) {
            console.error(error);
          }
        }
      }
    }
  }
  document.addEventListener("morvo:deliver", (event) => deliver(JSON.parse(String(event.detail))));

  const internals = Object.freeze({
    invoke,
    listen(event, listener) {
      const id = nextListener++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, listener);
      return Promise.resolve(id);
    },
    unlisten(event, id) {
      listeners.get(event)?.delete(id);
      return Promise.resolve();
    },
    Channel,
  });
  Object.defineProperty(window, "__MORVO_INTERNALS__", { value: internals });
})();
