// The native peer of bench/sync-crypto: one sync record sealed and opened exactly as the page does it
// (ephemeral X25519, HKDF-SHA256 with the ephemeral public key as salt, XChaCha20-Poly1305 with the row
// context as associated data), on libsodium, with the record's binary values written and read as the padded
// base64url text the page's records carry. Prints "seal|open <bytes> <microseconds per record>" lines for
// one record at a time, and "seal-batch|open-batch <bytes> <microseconds per record>" for batches of 1,000
// records to one recipient.
//
//   morvo-sync-crypto-peer
#include <sodium.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static const char kInfo[] = "morvo.record.1";
static const char kAad[] = "1|messages|msg_00112233445566778899|put";

static double now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

// HKDF-SHA256 (RFC 5869) for one 32-byte output block.
static void hkdf32(unsigned char out[32], const unsigned char *ikm, size_t ikm_len, const unsigned char *salt,
                   size_t salt_len) {
  unsigned char prk[32];
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, salt, salt_len);
  crypto_auth_hmacsha256_update(&st, ikm, ikm_len);
  crypto_auth_hmacsha256_final(&st, prk);
  const unsigned char one = 1;
  crypto_auth_hmacsha256_init(&st, prk, sizeof prk);
  crypto_auth_hmacsha256_update(&st, (const unsigned char *)kInfo, sizeof kInfo - 1);
  crypto_auth_hmacsha256_update(&st, &one, 1);
  crypto_auth_hmacsha256_final(&st, out);
}

#define B64 sodium_base64_VARIANT_URLSAFE
#define CT_MAX (65536 + 16)

// A record as the page holds it: each binary value as padded base64url text.
typedef struct {
  char epk[sodium_base64_ENCODED_LEN(32, B64)];
  char nonce[sodium_base64_ENCODED_LEN(24, B64)];
  char ct[sodium_base64_ENCODED_LEN(CT_MAX, B64)];
} Record;

static unsigned char ct_bytes[CT_MAX];

static int seal(Record *r, const unsigned char recipient[32], const unsigned char *msg, size_t len) {
  unsigned char esk[32], epk[32], shared[32], key[32], nonce[24];
  unsigned long long ct_len;
  randombytes_buf(esk, sizeof esk);
  crypto_scalarmult_base(epk, esk);
  if (crypto_scalarmult(shared, esk, recipient) != 0) return -1;
  hkdf32(key, shared, sizeof shared, epk, sizeof epk);
  randombytes_buf(nonce, sizeof nonce);
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(ct_bytes, &ct_len, msg, len, (const unsigned char *)kAad,
                                                 sizeof kAad - 1, NULL, nonce, key))
    return -1;
  sodium_bin2base64(r->epk, sizeof r->epk, epk, sizeof epk, B64);
  sodium_bin2base64(r->nonce, sizeof r->nonce, nonce, sizeof nonce, B64);
  sodium_bin2base64(r->ct, sizeof r->ct, ct_bytes, (size_t)ct_len, B64);
  return 0;
}

static int decode(unsigned char *out, size_t max, const char *text, size_t *len) {
  return sodium_base642bin(out, max, text, strlen(text), NULL, len, NULL, B64);
}

static int open_record(unsigned char *out, const Record *r, const unsigned char secret[32]) {
  unsigned char epk[32], nonce[24], shared[32], key[32];
  size_t epk_len, nonce_len, ct_len;
  unsigned long long out_len;
  if (decode(epk, sizeof epk, r->epk, &epk_len) || epk_len != 32) return -1;
  if (decode(nonce, sizeof nonce, r->nonce, &nonce_len) || nonce_len != 24) return -1;
  if (decode(ct_bytes, sizeof ct_bytes, r->ct, &ct_len)) return -1;
  if (crypto_scalarmult(shared, secret, epk) != 0) return -1;
  hkdf32(key, shared, sizeof shared, epk, sizeof epk);
  return crypto_aead_xchacha20poly1305_ietf_decrypt(out, &out_len, NULL, ct_bytes, ct_len, (const unsigned char *)kAad,
                                                    sizeof kAad - 1, nonce, key);
}

// Median over rounds of about 250 ms each of the time per call.
static double time_per_call(int which, Record *r, const unsigned char *pk, const unsigned char *sk, unsigned char *msg,
                            size_t len) {
  double samples[7];
  for (int round = 0; round < 7; round++) {
    long calls = 0;
    double start = now_us(), elapsed = 0;
    while (elapsed < 250000) {
      if (which == 0 ? seal(r, pk, msg, len) : open_record(msg, r, sk)) return -1;
      calls++;
      elapsed = now_us() - start;
    }
    samples[round] = elapsed / calls;
  }
  for (int i = 0; i < 7; i++)
    for (int j = i + 1; j < 7; j++)
      if (samples[j] < samples[i]) { double t = samples[i]; samples[i] = samples[j]; samples[j] = t; }
  return samples[3];
}

#define BATCH 1000

// Median of 3 batches of the time per record: BATCH records sealed to one recipient, then all opened.
static int time_batches(double *seal_us, double *open_us, Record *records, const unsigned char *pk,
                        const unsigned char *sk, unsigned char *msg, size_t len) {
  double seals[3], opens[3];
  for (int round = 0; round < 3; round++) {
    double start = now_us();
    for (int i = 0; i < BATCH; i++)
      if (seal(&records[i], pk, msg, len)) return -1;
    double sealed = now_us();
    for (int i = 0; i < BATCH; i++)
      if (open_record(msg, &records[i], sk)) return -1;
    seals[round] = (sealed - start) / BATCH;
    opens[round] = (now_us() - sealed) / BATCH;
  }
  for (int i = 0; i < 3; i++)
    for (int j = i + 1; j < 3; j++) {
      if (seals[j] < seals[i]) { double t = seals[i]; seals[i] = seals[j]; seals[j] = t; }
      if (opens[j] < opens[i]) { double t = opens[i]; opens[i] = opens[j]; opens[j] = t; }
    }
  *seal_us = seals[1];
  *open_us = opens[1];
  return 0;
}

int main(void) {
  if (sodium_init() < 0) return 1;
  unsigned char pk[32], sk[32];
  crypto_box_keypair(pk, sk);
  static unsigned char msg[65536];
  static Record r;
  randombytes_buf(msg, sizeof msg);
  const size_t sizes[] = {1024, 65536};
  Record *batch = malloc(sizeof(Record) * BATCH);
  if (!batch) return 1;
  for (int s = 0; s < 2; s++) {
    if (seal(&r, pk, msg, sizes[s])) return 1;
    printf("seal %zu %.3f\n", sizes[s], time_per_call(0, &r, pk, sk, msg, sizes[s]));
    if (seal(&r, pk, msg, sizes[s])) return 1;
    printf("open %zu %.3f\n", sizes[s], time_per_call(1, &r, pk, sk, msg, sizes[s]));
    double seal_us, open_us;
    if (time_batches(&seal_us, &open_us, batch, pk, sk, msg, sizes[s])) return 1;
    printf("seal-batch %zu %.3f\nopen-batch %zu %.3f\n", sizes[s], seal_us, sizes[s], open_us);
  }
  free(batch);
  return 0;
}
