// The device's memory, the local chat server and the model downloads: the route and the chat model follow
// from the memory, the server is checked whenever what it should run changes, and a finished download of a
// chat model checks it again. A model whose file the server refused as damaged is not started again until
// it has been downloaded anew.

import { catalogEntry } from "@/models/catalog";
import { cancelModelDownload, downloadModel, formatGigabytes } from "@/models/download";
import { DAMAGED_MODEL_TEXT, getLoadedChatModel, isChatServerHealthy, startChatServer, type LocalServerResult } from "@/models/local-servers";
import { isModelPresent, removeModelFiles } from "@/models/model-files";
import { chooseChatRoute } from "@/models/routing";
import { invoke } from "@/bridge/host";
import { LARGE_CHAT_MODEL, resolveLocalChatModel } from "@/records/controller-types";
import { errorText, type Slice, type SliceContext } from "./slice";
import type { DownloadEntry } from "@/models/download";

export function serversSlice(ctx: SliceContext) {
  const { deps } = ctx;
  let lastCheckKey: string | null = null;
  let starting: { model: string; speculative: boolean; done: Promise<string | undefined> } | null = null;
  // What the last check found serving, as it found it: a turn for the same model may send its request beside
  // the next check instead of after it.
  let lastReady: { baseUrl: string; model: string; speculative: boolean } | null = null;
  // The models whose files the server refused in this run: their files are there but can't be loaded.
  const damaged = new Set<string>();

  const localChatModel = () => resolveLocalChatModel(ctx.state().device.memoryGB, ctx.state().settings.modelName);
  /** The server as it should run `model` under the current settings. */
  const wantedServer = (model: string) => {
    const { settings } = ctx.state();
    return { baseUrl: settings.localBaseUrl, model, speculative: model === LARGE_CHAT_MODEL && settings.speculativeDecoding };
  };
  const server = () => deps.localServer ?? { isChatServerHealthy, getLoadedChatModel, startChatServer, isModelPresent, removeModelFiles };
  const downloads = () => deps.downloads ?? { downloadModel, cancelModelDownload };

  const startServerNow = async (model: string, speculative: boolean): Promise<string | undefined> => {
    ctx.commit({ server: "starting" });
    let result: LocalServerResult;
    try {
      result = await server().startChatServer(ctx.state().settings.localBaseUrl, model, speculative);
    } catch (error) {
      result = { ok: false, message: errorText(error) };
    }
    if (result.ok) {
      ctx.commit({ server: "up", serverMsg: null, startedModel: model, startedSpeculative: speculative });
      return undefined;
    }
    const message = result.message ?? "llama-server could not be started.";
    if (result.damaged) damaged.add(model);
    ctx.commit({ server: result.damaged ? "damaged" : "error", serverMsg: message });
    return message;
  };

  /**
   * Starts the chat server with this model and flag. A start already on its way with the same ones is
   * joined rather than repeated: restarting would throw away a model that is half loaded.
   */
  const startServer = (model: string, speculative: boolean): Promise<string | undefined> => {
    const running = starting;
    if (running && running.model === model && running.speculative === speculative) return running.done;
    const done = startServerNow(model, speculative).finally(() => {
      if (starting?.done === done) starting = null;
    });
    starting = { model, speculative, done };
    return done;
  };

  const checkServer = async (start: boolean): Promise<void> => {
    const { settings } = ctx.state();
    const local = server();
    const model = localChatModel();
    const ready = wantedServer(model);
    const { speculative } = ready;
    const loadedProbe = local.getLoadedChatModel(settings.localBaseUrl).catch(() => null);
    if (await local.isChatServerHealthy(settings.localBaseUrl)) {
      ctx.commit({ server: "up", serverMsg: null });
      // Seen serving the model a first chat would use: that chat's request need not wait for its own check.
      const { startedSpeculative } = ctx.state();
      if ((await loadedProbe) === model && (startedSpeculative === null || startedSpeculative === speculative)) {
        lastReady = ready;
      }
      return;
    }
    if (!start || !deps.isDesktopShell()) {
      ctx.commit({ server: "down" });
      return;
    }
    let present: boolean;
    try {
      present = await local.isModelPresent(model);
    } catch (error) {
      ctx.commit({ server: "error", serverMsg: errorText(error) });
      return;
    }
    if (!present) {
      ctx.commit({ server: "missing", serverMsg: null });
      return;
    }
    if (damaged.has(model)) {
      ctx.commit({ server: "damaged", serverMsg: DAMAGED_MODEL_TEXT });
      return;
    }
    if ((await startServer(model, speculative)) === undefined) lastReady = ready;
  };

  const operations = {
    checkServer,

    /**
     * Whether the last check found the local server running `modelId` as now wanted, and the server has not
     * been seen down since: a guess, which the next check confirms or not.
     */
    localChatModelKnownReady: (modelId: string): boolean => {
      const wanted = wantedServer(modelId);
      return (
        ctx.state().server === "up" &&
        lastReady !== null &&
        lastReady.baseUrl === wanted.baseUrl &&
        lastReady.model === wanted.model &&
        lastReady.speculative === wanted.speculative
      );
    },

    /**
     * Nothing when the local server runs `modelId` as wanted; otherwise a sentence for the user. `onStart` is
     * told when the server had to be started (or restarted) for it.
     */
    ensureLocalChatModel: async (modelId: string, onStart?: () => void): Promise<string | undefined> => {
      const { settings, startedModel, startedSpeculative } = ctx.state();
      lastReady = null;
      const local = server();
      const shell = deps.isDesktopShell();
      // Every local turn's reply is read only after these two probes, so they travel together; the model's
      // answer counts only when the health probe says the server can serve.
      const loadedProbe = local.getLoadedChatModel(settings.localBaseUrl).catch(() => null);
      const healthy = await local.isChatServerHealthy(settings.localBaseUrl);
      let loaded: string | null = null;
      if (healthy) loaded = (await loadedProbe) ?? startedModel ?? (shell ? null : localChatModel());
      const ready = wantedServer(modelId);
      const wanted = ready.speculative;
      const flagMatches = startedSpeculative === null || startedSpeculative === wanted;
      if (healthy && loaded === modelId && flagMatches) {
        lastReady = ready;
        return undefined;
      }
      const entry = catalogEntry(modelId);
      const name = entry?.displayName ?? modelId;
      if (!shell) {
        if (!healthy) return "llama-server isn't running. Start it yourself, or open the Morvo AI app.";
        const loadedSees = loaded ? catalogEntry(loaded)?.capabilities.vision === true : false;
        if (entry?.capabilities.vision && !loadedSees) {
          return `This needs ${name}, which can see images. Open the Morvo AI app, or restart llama-server with it.`;
        }
        return undefined;
      }
      if (!(await local.isModelPresent(modelId))) {
        if (modelId === localChatModel()) ctx.commit({ server: "missing" });
        return `${name} (${formatGigabytes(entry?.totalBytes ?? 0)}) isn't downloaded yet. Download it in Settings → On-device models.`;
      }
      if (damaged.has(modelId)) {
        if (modelId === localChatModel()) ctx.commit({ server: "damaged", serverMsg: DAMAGED_MODEL_TEXT });
        return DAMAGED_MODEL_TEXT;
      }
      onStart?.();
      const failure = await startServer(modelId, wanted);
      if (failure === undefined) lastReady = ready;
      return failure;
    },

    startModelDownload: async (id: string): Promise<void> => {
      const total = catalogEntry(id)?.totalBytes ?? 0;
      const setEntry = (entry: DownloadEntry | undefined) =>
        ctx.update((s) => {
          const next = { ...s.downloads };
          if (entry) next[id] = entry;
          else delete next[id];
          return { downloads: next };
        });
      setEntry({ received: ctx.state().downloads[id]?.received ?? 0, total });
      try {
        await downloads().downloadModel(id, (progress) => setEntry({ ...progress }));
      } catch (error) {
        const message = errorText(error);
        if (message === "cancelled") setEntry(undefined);
        else setEntry({ ...(ctx.state().downloads[id] ?? { received: 0, total }), error: message });
        return;
      }
      setEntry(undefined);
      ctx.commit({ modelsVersion: ctx.state().modelsVersion + 1 });
      if (catalogEntry(id)?.runtime === "llama-server") await checkServer(true);
    },

    /**
     * The damaged model's files are taken away and its download starts over; the banner then shows the
     * download's progress. A failure to remove them is the download's error.
     */
    downloadModelAgain: async (id: string): Promise<void> => {
      const local = server();
      try {
        await (local.removeModelFiles ?? removeModelFiles)(id);
      } catch (error) {
        const total = catalogEntry(id)?.totalBytes ?? 0;
        ctx.update((s) => ({ downloads: { ...s.downloads, [id]: { received: 0, total, error: errorText(error) } } }));
        return;
      }
      damaged.delete(id);
      ctx.commit({ modelsVersion: ctx.state().modelsVersion + 1 });
      if (id === localChatModel()) ctx.commit({ server: "missing", serverMsg: null });
      await operations.startModelDownload(id);
    },

    cancelDownload: async (id: string): Promise<void> => {
      await downloads().cancelModelDownload(id);
    },
  };

  return {
    operations,
    // Inside the desktop shell the host knows the real memory size; a failed query keeps the starting one,
    // which then counts as measured.
    start: () => {
      if (!deps.isDesktopShell()) return;
      const ask = deps.systemMemoryGB ?? (() => invoke<number>("system_memory_gb"));
      ask().then(
        (gb) => {
          const memoryGB = typeof gb === "number" && gb > 0 ? gb : ctx.state().device.memoryGB;
          ctx.commit({ measuredMemory: memoryGB, device: { ...ctx.state().device, memoryGB } });
        },
        () => ctx.commit({ measuredMemory: ctx.state().device.memoryGB }),
      );
    },
    react: () => {
      const s = ctx.state();
      const route = chooseChatRoute(s.device).kind;
      if (route !== "local" || (deps.isDesktopShell() && s.measuredMemory === null)) return;
      const key = JSON.stringify([s.settings.localBaseUrl, s.settings.speculativeDecoding, localChatModel(), s.measuredMemory, route]);
      if (key === lastCheckKey) return;
      lastCheckKey = key;
      void checkServer(true);
    },
  } satisfies Slice<typeof operations>;
}
