/*
 * Wraps OpenSSL's EVP calls for random bytes, SHA-256, HMAC, HKDF, AES-256-GCM and public-key
 * operations. Random bytes, hashing and HMAC return no error, so a failure there aborts the
 * process; HKDF, the cipher and the key operations report theirs to the caller. OpenSSL objects go
 * straight into Owned or a PKey, so early returns release them. Encoding, signing and key
 * agreement call OpenSSL twice: once with a null buffer to learn the size, then again to fill a
 * string of that size.
 */
#include "base/crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/strings.h"

namespace velmora::crypto {
namespace {

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }
EVP_PKEY* pkey(const std::shared_ptr<void>& k) { return static_cast<EVP_PKEY*>(k.get()); }

// One overload per OpenSSL type, so Owned finds the matching free function from the pointer type.
// A further type needs its overload here before Owned can hold it.
struct CtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
  void operator()(EVP_KDF* k) const { EVP_KDF_free(k); }
  void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
  void operator()(PKCS8_PRIV_KEY_INFO* p) const { PKCS8_PRIV_KEY_INFO_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, CtxFree>;

}  // namespace

std::string randomBytes(size_t n) {
  std::string out(n, '\0');
  randomFill(out);
  return out;
}

void randomFill(std::span<char> out) {
  if (!out.empty() &&
      RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(out.size())) != 1) {
    std::abort();
  }
}

// Requests of a block or more bypass the pool and leave it as it was. Smaller ones take what is
// left and refill when used_ reaches kBlock, which is also its starting value, so the first small
// request draws a block. With 4095 bytes used, a request for 55 takes the last byte, refills and
// takes 54 more.
void RandomPool::fill(std::span<char> out) {
  if (out.size() >= kBlock) return randomFill(out);
  while (!out.empty()) {
    if (used_ == kBlock) {
      randomFill(block_);
      used_ = 0;
    }
    size_t n = std::min(out.size(), kBlock - used_);
    std::memcpy(out.data(), block_.data() + used_, n);
    used_ += n;
    out = out.subspan(n);
  }
}

std::string randomHex(size_t n) { return hexLower(randomBytes(n)); }

// A difference in length returns at once, so the length itself is not hidden; only the contents
// are compared in constant time.
bool equalConstantTime(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Sha256Digest sha256(std::string_view data) {
  Sha256Digest d{};
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), d.data(), &len, EVP_sha256(), nullptr) != 1) std::abort();
  return d;
}

std::string sha256Hex(std::string_view data) { return digestHex(sha256(data)); }

std::string digestHex(const Sha256Digest& digest) {
  return hexLower(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

// Kept out of the header so that its users need no OpenSSL types. The destructor and moves are
// defaulted in this file because unique_ptr needs Ctx complete there.
struct Sha256::Ctx {
  Owned<EVP_MD_CTX> md{EVP_MD_CTX_new()};
};

Sha256::Sha256() : ctx_(std::make_unique<Ctx>()) {
  if (!ctx_->md || EVP_DigestInit_ex(ctx_->md.get(), EVP_sha256(), nullptr) != 1) std::abort();
}
Sha256::~Sha256() = default;
// Leaves the source with a null ctx_: it may then be destroyed or assigned to, but update() and
// finish() would dereference null.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view data) {
  if (EVP_DigestUpdate(ctx_->md.get(), data.data(), data.size()) != 1) std::abort();
}

Sha256Digest Sha256::finish() {
  Sha256Digest d{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx_->md.get(), d.data(), &len) != 1) std::abort();
  return d;
}

Sha256Digest hmacSha256(std::string_view key, std::string_view data) {
  Sha256Digest d{};
  size_t len = 0;
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(), bytes(data), data.size(),
                d.data(), d.size(), &len) == nullptr) {
    std::abort();
  }
  return d;
}

Result<std::string> hkdfSha256(std::string_view salt, std::string_view ikm, std::string_view info,
                               size_t length) {
  Owned<EVP_KDF> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  if (!kdf) return fail("hkdf: not available");
  Owned<EVP_KDF_CTX> ctx(EVP_KDF_CTX_new(kdf.get()));
  if (!ctx) return fail("hkdf: out of memory");
  // OSSL_PARAM takes non-const pointers even for input, hence this writable array and the casts
  // below. The size 0 given with it makes OpenSSL measure the string itself. No mode is set, so
  // the default applies: extract, then expand.
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(ikm.data()), ikm.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size()),
      OSSL_PARAM_construct_end()};
  std::string out(length, '\0');
  // HKDF yields at most 255 hash lengths, here 255 * 32 = 8160 bytes; a longer request fails at
  // this call.
  if (EVP_KDF_derive(ctx.get(), bytes(out), out.size(), params) != 1) return fail("hkdf: derive failed");
  return out;
}

// One context per direction, each keyed once in make(). seal() and open() then set only a nonce,
// so alternating between them never repeats the key setup.
struct Aes256Gcm::Contexts {
  Owned<EVP_CIPHER_CTX> enc{EVP_CIPHER_CTX_new()};
  Owned<EVP_CIPHER_CTX> dec{EVP_CIPHER_CTX_new()};
};

Aes256Gcm::Aes256Gcm(std::unique_ptr<Contexts> c) : c_(std::move(c)) {}
Aes256Gcm::~Aes256Gcm() = default;
Aes256Gcm::Aes256Gcm(Aes256Gcm&&) noexcept = default;
Aes256Gcm& Aes256Gcm::operator=(Aes256Gcm&&) noexcept = default;

Result<Aes256Gcm> Aes256Gcm::make(std::string_view key) {
  if (key.size() != kKeySize) return fail("aes-gcm: key must have 32 bytes");
  auto c = std::make_unique<Contexts>();
  // The null nonce loads just the cipher and key. GCM's default nonce length is 12 bytes, the same
  // as kNonceSize, so it need not be set.
  if (!c->enc || !c->dec ||
      EVP_EncryptInit_ex(c->enc.get(), EVP_aes_256_gcm(), nullptr, bytes(key), nullptr) != 1 ||
      EVP_DecryptInit_ex(c->dec.get(), EVP_aes_256_gcm(), nullptr, bytes(key), nullptr) != 1) {
    return fail("aes-gcm: init failed");
  }
  return Aes256Gcm(std::move(c));
}

// The caller must give a fresh nonce for every message under one key: nothing here notices a
// repeat, and a repeat breaks both the secrecy and the authentication of GCM.
Status Aes256Gcm::seal(std::string_view nonce, std::initializer_list<std::string_view> plaintext,
                       std::string& out) {
  size_t len = 0;
  for (std::string_view piece : plaintext) len += piece.size();
  // OpenSSL takes lengths as int. Bounding the total also bounds each piece, so the casts below
  // lose nothing.
  if (nonce.size() != kNonceSize || len > INT_MAX - kTagSize) return fail("aes-gcm: bad input");
  EVP_CIPHER_CTX* ctx = c_->enc.get();
  size_t at = out.size();
  // Growing out may move its storage, so p is taken afterwards, and no plaintext piece may point
  // into out. On failure out is cut back to its earlier length.
  out.resize(at + len + kTagSize);
  auto* p = bytes(out) + at;
  auto failed = [&] {
    out.resize(at);
    return fail("aes-gcm: seal failed");
  };
  int n = 0;
  if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, bytes(nonce)) != 1) return failed();
  for (std::string_view piece : plaintext) {
    if (EVP_EncryptUpdate(ctx, p, &n, bytes(piece), static_cast<int>(piece.size())) != 1) return failed();
    p += n;
  }
  // GCM writes as many bytes as it reads and the final step adds none, so p + n is the end of the
  // ciphertext, where the tag belongs.
  if (EVP_EncryptFinal_ex(ctx, p, &n) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, p + n) != 1)
    return failed();
  return {};
}

Status Aes256Gcm::open(std::string_view nonce, std::string& buf, size_t offset) {
  // The offset is checked before it is subtracted, as the unsigned difference would otherwise
  // wrap. With 33 bytes and offset 6, 27 remain: 11 of ciphertext and 16 of tag.
  if (nonce.size() != kNonceSize || offset > buf.size() || buf.size() - offset < kTagSize ||
      buf.size() - offset > INT_MAX) {
    return fail("aes-gcm: bad input");
  }
  EVP_CIPHER_CTX* ctx = c_->dec.get();
  size_t len = buf.size() - offset - kTagSize;
  auto* p = bytes(buf) + offset;
  int n = 0;
  int tail = 0;
  // The tag is set before the final call because that call verifies it. By then the plaintext has
  // already overwritten the ciphertext, so after a failure buf can hold unauthenticated bytes and
  // must be discarded.
  if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, bytes(nonce)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, p + len) != 1 ||
      EVP_DecryptUpdate(ctx, p, &n, p, static_cast<int>(len)) != 1 ||
      EVP_DecryptFinal_ex(ctx, p + n, &tail) != 1) {
    return fail("aes-gcm: authentication failed");
  }
  buf.resize(offset + len);
  return {};
}

void PKey::Free::operator()(void* k) const { EVP_PKEY_free(static_cast<EVP_PKEY*>(k)); }

Result<PKey> PKey::generateP256() {
  EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  if (k == nullptr) return fail("p-256 key generation failed");
  return PKey(k);
}

Result<PKey> PKey::fromPkcs8Der(std::string_view der) {
  const unsigned char* p = bytes(der);
  Owned<PKCS8_PRIV_KEY_INFO> info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size())));
  // Parsing moves p past what it consumed, so anything but the exact end means trailing bytes,
  // which are refused.
  if (!info || p != bytes(der) + der.size()) return fail("pkcs8: malformed private key");
  EVP_PKEY* k = EVP_PKCS82PKEY(info.get());
  if (k == nullptr) return fail("pkcs8: unsupported private key");
  PKey key(k);
  if (!key.isP256()) return fail("pkcs8: not a p-256 ecdsa key");
  return key;
}

Result<PKey> PKey::fromSpkiDer(std::string_view der) {
  const unsigned char* p = bytes(der);
  EVP_PKEY* k = d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
  if (k == nullptr) return fail("pkix: malformed public key");
  // Takes ownership before the check for trailing data, so that return frees k as well.
  PKey key(k);
  if (p != bytes(der) + der.size()) return fail("pkix: trailing data after public key");
  return key;
}

bool PKey::isEc() const { return key_ && EVP_PKEY_get_base_id(pkey(key_)) == EVP_PKEY_EC; }

bool PKey::isP256() const {
  // OpenSSL reports P-256 as "prime256v1", including for keys generated under the name "P-256". An
  // empty PKey stops at isEc().
  char group[64] = {};
  size_t len = 0;
  return isEc() && EVP_PKEY_get_group_name(pkey(key_), group, sizeof group, &len) == 1 &&
         std::string_view(group, len) == "prime256v1";
}

Result<std::string> PKey::pkcs8Der() const {
  if (!key_) return fail("pkcs8: no key");
  Owned<PKCS8_PRIV_KEY_INFO> info(EVP_PKEY2PKCS8(pkey(key_)));
  if (!info) return fail("pkcs8: encoding failed");
  int n = i2d_PKCS8_PRIV_KEY_INFO(info.get(), nullptr);
  if (n <= 0) return fail("pkcs8: encoding failed");
  std::string out(static_cast<size_t>(n), '\0');
  // The encoder advances the pointer it is given, so it gets a copy of the start of out.
  unsigned char* p = bytes(out);
  if (i2d_PKCS8_PRIV_KEY_INFO(info.get(), &p) != n) return fail("pkcs8: encoding failed");
  return out;
}

Result<std::string> PKey::spkiDer() const {
  if (!key_) return fail("pkix: no key");
  int n = i2d_PUBKEY(pkey(key_), nullptr);
  if (n <= 0) return fail("pkix: encoding failed");
  std::string out(static_cast<size_t>(n), '\0');
  unsigned char* p = bytes(out);
  if (i2d_PUBKEY(pkey(key_), &p) != n) return fail("pkix: encoding failed");
  return out;
}

Result<std::string> PKey::signSha256(std::string_view data) const {
  Owned<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  size_t len = 0;
  if (!key_ || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, pkey(key_)) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &len, bytes(data), data.size()) != 1) {
    return fail("ecdsa: sign failed");
  }
  // The first length is only an upper bound. On P-256 it is 72 bytes: a 2-byte header and two
  // integers of up to 35. Many signatures are shorter, hence the resize after signing.
  std::string sig(len, '\0');
  if (EVP_DigestSign(ctx.get(), bytes(sig), &len, bytes(data), data.size()) != 1)
    return fail("ecdsa: sign failed");
  sig.resize(len);
  return sig;
}

bool PKey::verifySha256(std::string_view data, std::string_view signature) const {
  Owned<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  // OpenSSL tells a mismatch from an error by its return value; both come out as false here. So
  // does a key type that takes no separate digest, such as Ed25519.
  return key_ && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, pkey(key_)) == 1 &&
         EVP_DigestVerify(ctx.get(), bytes(signature), signature.size(), bytes(data), data.size()) == 1;
}

// This key needs its private half, the peer only its public one. Setting the peer fails if the two
// keys do not share a curve. The result is the raw secret, not yet passed through a key
// derivation.
Result<std::string> PKey::deriveShared(const PKey& peer) const {
  if (!key_ || !peer.key_) return fail("ecdh: no key");
  Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(pkey(key_), nullptr));
  size_t len = 0;
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
      EVP_PKEY_derive_set_peer(ctx.get(), pkey(peer.key_)) != 1 ||
      EVP_PKEY_derive(ctx.get(), nullptr, &len) != 1) {
    return fail("ecdh: derive failed");
  }
  std::string out(len, '\0');
  if (EVP_PKEY_derive(ctx.get(), bytes(out), &len) != 1) return fail("ecdh: derive failed");
  out.resize(len);
  return out;
}

}  // namespace velmora::crypto
