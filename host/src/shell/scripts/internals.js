// The page's end of the bridge, injected by the host into the top frame of its own page before any page
// script runs. The host replaces __MORVO_TOKEN__ with a random text for each launch; calls without it are
// refused, so frames that cannot see this object (sandboxed widgets) cannot call the host.
(() => {
  if (window.__MORVO_INTERNALS__) return;
  const token = "__MORVO_TOKEN__";
  const handler = window.webkit.messageHandlers.morvo;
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
    let message;
    try {
      // Channels turn into {"__channel__": id} here; anything that is not JSON is refused on this side.
      message = { token, id: nextCall++, cmd: String(cmd), args: JSON.parse(JSON.stringify(args ?? {})) };
    } catch (error) {
      return Promise.reject(String(error));
    }
    return new Promise((resolve, reject) => {
      pending.set(message.id, { resolve, reject });
      // The message reply says whether the host took the call; its result comes through deliver().
      handler.postMessage(message).then(
        (taken) => {
          if (taken && taken.queued) return;
          pending.delete(message.id);
          reject(String(taken ? taken.error : "no reply"));
        },
        (error) => {
          pending.delete(message.id);
          reject(String(error && error.message ? error.message : error));
        },
      );
    });
  }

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
  Object.defineProperty(window, "__MORVO_DELIVER__", { value: deliver });
})();
