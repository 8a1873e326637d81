#pragma once
// lx1, the secure layer of a feed link. Both ends send a hello with a fresh P-256 key
// (signed by the identity key when there is one); from the two hellos each end derives one
// AES-256-GCM key per direction, and every later message is sealed as "~" + Base64(counter ‖
// ciphertext ‖ tag). Not thread-safe: the feed link decides which thread touches which half
// (launcher/nearby/feed_link.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/crypto.h"
#include "base/error.h"

namespace velmora::lx {

// What every sealed message starts with.
inline constexpr std::string_view kSealedPrefix = "~";
// The largest message a feed link carries, sealed or not.
inline constexpr size_t kMaxLinkMessage = 8388608;
inline constexpr uint64_t kMaxCounter = uint64_t{1} << 62;
// Identity hello fields: the authentication version and the signature's context prefix.
inline constexpr int kAuthVersion = 3;
inline constexpr std::string_view kSignContext = "VMLX3|";
// HKDF labels, 21 bytes each: sending from the lower key to the higher, and back.
inline constexpr std::string_view kLabelUp = "lx1 link key lo to hi";
inline constexpr std::string_view kLabelDown = "lx1 link key hi to lo";

// Bytes that seal encrypts for a plaintext of n bytes.
constexpr size_t paddedSize(size_t n, bool pad) {
  if (!pad) return n;
  for (size_t bucket : {size_t{256}, size_t{1024}, size_t{4096}, size_t{16384}}) {
    if (n + 1 <= bucket) return bucket;
  }
  return (n / 16384 + 1) * 16384;
}
// Length of the sealed message for a plaintext of n bytes.
constexpr size_t sealedSize(size_t n, bool pad) { return 1 + 4 * ((8 + paddedSize(n, pad) + 16 + 2) / 3); }
// The largest plaintext whose sealed message still fits a feed link.
constexpr size_t maxSealedPlaintext(bool pad) {
  size_t n = (kMaxLinkMessage - 1) / 4 * 3 - 24;  // without padding
  while (sealedSize(n, pad) > kMaxLinkMessage) n -= pad ? 1 : 0;
  return n;
}
// What the mesh may queue for any peer (padding is the larger case), and for a peer that
// does not pad.
inline constexpr size_t kMaxSealedMessage = maxSealedPlaintext(true);
inline constexpr size_t kMaxSealedUnpadded = maxSealedPlaintext(false);
static_assert(kMaxSealedMessage == 6275071 && sealedSize(kMaxSealedMessage + 1, true) > kMaxLinkMessage);

// A hello as it arrives; absent members are empty.
struct LxHello {
  std::string t;
  int64_t v = 0;
  std::string pk;
  int64_t a = 0;
  std::string id;
  std::string sig;
};
// Decodes a hello's JSON (member names in any letter case); a member of the wrong type fails.
Result<LxHello> parseHello(std::string_view message);
// Starts with "{", holds "lx1" in quotes, is JSON and its "t" is "lx1".
bool isLxHello(std::string_view message);

enum class LxDecision { kRejected = 0, kUnsigned = 1, kVerified = 2, kPinnedFirstUse = 3 };
struct LxVerdict {
  LxDecision decision = LxDecision::kRejected;
  std::string hash;  // identity hash of a signed hello that verified
};
// Whether a hello may be accepted given the peer's pin (empty: none); id and sig in Base64.
LxVerdict lxDecide(std::string_view pin, int64_t a, std::string_view id, std::string_view sig,
                   std::string_view peerSpki);
// The log words of a decision: "unsigned peer", "peer identity verified", ...
std::string_view decisionText(LxDecision d);

struct LxDerived {
  bool ownLower = false;
  std::string up;    // key for sending from the lower spki to the higher
  std::string down;  // and back
};
Result<LxDerived> lxDerive(std::string_view shared, std::string_view ownSpki, std::string_view peerSpki);

inline Result<crypto::Aes256Gcm> gcm(std::string_view key) { return crypto::Aes256Gcm::make(key); }

class LxState {
 public:
  // This device's identity, when it has one, signs the hello.
  void setIdentity(crypto::PKey ident) { ident_ = std::move(ident); }
  const std::string& spki() const { return spki_; }
  bool ready() const { return ready_; }
  bool pad() const { return pad_; }

  // {"t":"lx1","v":2,"pk":...} and, signed, "a", "id", "sig"; unsigned when signing fails.
  std::string hello() const;
  // Derives the keys from the peer's hello; the link is ready afterwards.
  Status accept(std::string_view peerHello);
  // Fails for a plaintext over maxPlaintext() (nothing is consumed) or before ready.
  Result<std::string> seal(std::string_view plaintext);
  // The same as the body that the sealed message carries as Base64 text behind
  // kSealedPrefix (counter ‖ ciphertext ‖ tag), for a caller that writes the text where it
  // needs it: a link's frames. A view into a reused buffer, valid until the next seal.
  Result<std::string_view> sealBody(std::string_view plaintext);
  // The plaintext up to its first 0x00 byte.
  Result<std::string> open(std::string_view message);
  // The same as a view into buf, whose buffer is reused.
  Result<std::string_view> open(std::string_view message, std::string& buf);
  size_t maxPlaintext() const { return pad_ ? kMaxSealedMessage : kMaxSealedUnpadded; }

 private:
  friend Result<LxState> newLx(crypto::PKey ident);
  crypto::PKey ident_;
  crypto::PKey priv_;
  std::string spki_;
  bool ready_ = false;
  bool pad_ = false;
  std::optional<crypto::Aes256Gcm> tx_, rx_;
  std::string txTag_, rxTag_;
  uint64_t txCtr_ = 0;
  std::string txBody_, txPad_;  // sealBody's, reused: a link's large messages cost no fresh pages
  crypto::RandomPool padSource_;
  int64_t rxLast_ = -1;
};

// A fresh ephemeral key for one link.
Result<LxState> newLx(crypto::PKey ident = {});

}  // namespace velmora::lx
