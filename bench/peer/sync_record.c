// The native peer of bench/sync-crypto: one sync record sealed and opened exactly as the page does it
// (ephemeral X25519, HKDF-SHA256 with the ephemeral public key as salt, XChaCha20-Poly1305 with the row
// context as associated data), on libsodium. Prints "seal|open <bytes> <microseconds per record>" lines.
//
//   morvo-sync-crypto-peer
#include <sodium.h>
#include <stdio.h>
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

typedef struct {
  unsigned char epk[32], nonce[24];
  unsigned char *ct;
  unsigned long long ct_len;
} Record;

static int seal(Record *r, const unsigned char recipient[32], const unsigned char *msg, size_t len) {
  unsigned char esk[32], shared[32], key[32];
  randombytes_buf(esk, sizeof esk);
  crypto_scalarmult_base(r->epk, esk);
  if (crypto_scalarmult(shared, esk, recipient) != 0) return -1;
  hkdf32(key, shared, sizeof shared, r->epk, sizeof r->epk);
  randombytes_buf(r->nonce, sizeof r->nonce);
  return crypto_aead_xchacha20poly1305_ietf_encrypt(r->ct, &r->ct_len, msg, len, (const unsigned char *)kAad,
                                                    sizeof kAad - 1, NULL, r->nonce, key);
}

static int open_record(unsigned char *out, const Record *r, const unsigned char secret[32]) {
  unsigned char shared[32], key[32];
  unsigned long long out_len;
  if (crypto_scalarmult(shared, secret, r->epk) != 0) return -1;
  hkdf32(key, shared, sizeof shared, r->epk, sizeof r->epk);
  return crypto_aead_xchacha20poly1305_ietf_decrypt(out, &out_len, NULL, r->ct, r->ct_len, (const unsigned char *)kAad,
                                                    sizeof kAad - 1, r->nonce, key);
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

int main(void) {
  if (sodium_init() < 0) return 1;
  unsigned char pk[32], sk[32];
  crypto_box_keypair(pk, sk);
  static unsigned char msg[65536], ct[65536 + 16];
  randombytes_buf(msg, sizeof msg);
  const size_t sizes[] = {1024, 65536};
  for (int s = 0; s < 2; s++) {
    Record r = {.ct = ct};
    if (seal(&r, pk, msg, sizes[s])) return 1;
    printf("seal %zu %.3f\n", sizes[s], time_per_call(0, &r, pk, sk, msg, sizes[s]));
    if (seal(&r, pk, msg, sizes[s])) return 1;
    printf("open %zu %.3f\n", sizes[s], time_per_call(1, &r, pk, sk, msg, sizes[s]));
  }
  return 0;
}
