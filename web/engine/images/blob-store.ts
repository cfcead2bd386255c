// Pictures kept once on this device: the browser database "vuri-blobs" maps a blob id to the picture's
// data URL, and a map in memory serves every value put or read during this session. Messages keep only
// the id. Each operation opens the database anew and closes it once its transaction has ended.
import { makeId } from "@/records/ids";

const DB_NAME = "vuri-blobs";
const DB_VERSION = 1;
const STORE = "blobs";

const memory = new Map<string, string>();

function openBlobs(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(DB_NAME, DB_VERSION);
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains(STORE)) request.result.createObjectStore(STORE);
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
    request.onblocked = () => reject(new Error(`${DB_NAME} is blocked by another page`));
  });
}

/** Runs one request in its own transaction; settles once the transaction has ended, then closes. */
async function inTransaction<T>(mode: IDBTransactionMode, use: (store: IDBObjectStore) => IDBRequest<T>): Promise<T> {
  const db = await openBlobs();
  try {
    return await new Promise<T>((resolve, reject) => {
      const transaction = db.transaction(STORE, mode);
      const request = use(transaction.objectStore(STORE));
      transaction.oncomplete = () => resolve(request.result);
      transaction.onerror = () => reject(transaction.error ?? request.error);
      transaction.onabort = () => reject(transaction.error ?? new Error("the transaction was aborted"));
    });
  } finally {
    db.close();
  }
}

export interface StoredBlob {
  id: string;
  /** Settles once the database has the picture: false when it could not be written. */
  saved: Promise<boolean>;
}

/**
 * Stores a picture and answers its id at once; the map serves it from now on, also when the database
 * write fails. `saved` tells whether it will still be there after the page closes.
 */
export function storeBlob(dataUrl: string): StoredBlob {
  const id = makeId("blob");
  memory.set(id, dataUrl);
  const saved = inTransaction("readwrite", (store) => store.put(dataUrl, id)).then(
    () => true,
    () => false,
  );
  return { id, saved };
}

/** The blob id of a stored picture; a database failure leaves it in the map for this session only. */
export async function putBlob(dataUrl: string): Promise<string> {
  const { id, saved } = storeBlob(dataUrl);
  await saved;
  return id;
}

/** The picture's data URL, or nothing when this device does not have it. */
export async function getBlob(id: string): Promise<string | undefined> {
  const known = memory.get(id);
  if (known !== undefined) return known;
  try {
    const found = await inTransaction<unknown>("readonly", (store) => store.get(id));
    if (typeof found !== "string") return undefined;
    memory.set(id, found);
    return found;
  } catch {
    return undefined;
  }
}
