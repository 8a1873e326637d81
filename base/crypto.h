#pragma once
// Cryptography through OpenSSL's EVP interface, behind one header so another platform can
// put its own provider behind the same functions.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora::crypto {

// n bytes from the system's cryptographically secure source. Aborts if the source fails:
// no caller can go on safely without it.
std::string randomBytes(size_t n);
// Fills out from the same source (for buffers that are already in place).
void randomFill(std::span<char> out);
// n random bytes as 2n lower-case hexadecimal digits.
std::string randomHex(size_t n);

// Bytes of randomFill drawn a block at a time, for a caller that wants a few often: a draw
// from the source costs microseconds whatever its size. Each byte is handed out once.
// Not thread-safe.
class RandomPool {
 public:
  static constexpr size_t kBlock = 4096;
  void fill(std::span<char> out);

 private:
  std::array<char, kBlock> block_{};
  size_t used_ = kBlock;
};

// Equal length and bytes, in time that does not depend on where they differ (for secrets).
bool equalConstantTime(std::string_view a, std::string_view b);

using Sha256Digest = std::array<unsigned char, 32>;
Sha256Digest sha256(std::string_view data);
std::string sha256Hex(std::string_view data);
// Lower-case hexadecimal of a digest.
std::string digestHex(const Sha256Digest& digest);

// SHA-256 over data that arrives in pieces (a download written to disk as it comes). Not
// thread-safe; finish() ends it and a further update() starts nothing new.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  void update(std::string_view data);
  Sha256Digest finish();

 private:
  struct Ctx;
  std::unique_ptr<Ctx> ctx_;
};

Sha256Digest hmacSha256(std::string_view key, std::string_view data);
// RFC 5869: extract with salt over the input key material, then expand to length bytes.
Result<std::string> hkdfSha256(std::string_view salt, std::string_view ikm, std::string_view info,
                               size_t length);

// AES-256-GCM with 12-byte nonces and 16-byte tags, no additional data. One object keeps its
// key schedule; it is not thread-safe (one user at a time).
class Aes256Gcm {
 public:
  static constexpr size_t kKeySize = 32;
  static constexpr size_t kNonceSize = 12;
  static constexpr size_t kTagSize = 16;
  // Fails unless the key has 32 bytes.
  static Result<Aes256Gcm> make(std::string_view key);
  ~Aes256Gcm();
  Aes256Gcm(Aes256Gcm&&) noexcept;
  Aes256Gcm& operator=(Aes256Gcm&&) noexcept;

  // Encrypts the plaintext, its pieces taken as one, and appends ciphertext and tag to out.
  // The pieces are read where they lie: sealed messages are large, and a copy of the
  // plaintext first would show in a link's throughput.
  Status seal(std::string_view nonce, std::initializer_list<std::string_view> plaintext, std::string& out);
  // Decrypts ciphertext ‖ tag from offset on in place and drops the tag; fails (leaving buf
  // unspecified) when the tag does not verify.
  Status open(std::string_view nonce, std::string& buf, size_t offset = 0);

 private:
  struct Contexts;
  explicit Aes256Gcm(std::unique_ptr<Contexts> c);
  std::unique_ptr<Contexts> c_;
};

// A key pair or public key (OpenSSL's EVP_PKEY, shared: copies refer to the same key).
class PKey {
 public:
  PKey() = default;
  // A new P-256 key pair.
  static Result<PKey> generateP256();
  // PKCS #8 DER private key; fails unless it is an EC key on P-256.
  static Result<PKey> fromPkcs8Der(std::string_view der);
  // PKIX SubjectPublicKeyInfo DER of any key type.
  static Result<PKey> fromSpkiDer(std::string_view der);

  explicit operator bool() const { return key_ != nullptr; }
  bool isEc() const;
  bool isP256() const;
  Result<std::string> pkcs8Der() const;
  Result<std::string> spkiDer() const;

  // ECDSA over SHA-256(data), ASN.1 DER signature, random nonce.
  Result<std::string> signSha256(std::string_view data) const;
  bool verifySha256(std::string_view data, std::string_view signature) const;
  // ECDH: the shared point's x-coordinate (32 bytes on P-256).
  Result<std::string> deriveShared(const PKey& peer) const;

 private:
  struct Free {
    void operator()(void* k) const;
  };
  explicit PKey(void* key) : key_(key, Free{}) {}
  std::shared_ptr<void> key_;  // EVP_PKEY
};

}  // namespace velmora::crypto
