// The fixed ASCII labels of the sync protocol. Every device of an account (the phone application too) must
// use exactly these values: changing one makes this Mac unable to open anything the others sealed, and the
// committed golden vectors (testdata/sync-crypto-vectors.json) stop matching. They are passed to the sync
// cryptography as a parameter so that tests can pin them.

export interface SyncLabels {
  /** HKDF info of a record key (14 characters). */
  readonly record: string;
  /** First line of an operation's tag message (10 characters). */
  readonly operation: string;
  /** HKDF info of the pairwise key that operation tags are made with (15 characters). */
  readonly operationKey: string;
}

export const SYNC_LABELS: SyncLabels = Object.freeze({
  record: "morvo.record.1",
  operation: "morvo.op.1",
  operationKey: "morvo.op.tagkey",
});

/** The recovery phrase's fixed labels, shared with the phone application like the ones above. */
export interface RecoveryLabels {
  /** Argon2id salt of the phrase key (16 characters). */
  readonly salt: string;
  /** Start of a key envelope's associated data, before the device id it seals (17 characters). */
  readonly envelopePrefix: string;
}

export const RECOVERY_LABELS: RecoveryLabels = Object.freeze({
  salt: "morvo.recovery.1",
  envelopePrefix: "morvo.envelope.1|",
});
