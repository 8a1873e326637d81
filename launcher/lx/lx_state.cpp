/*
 * Agrees on keys with a peer, then seals and opens the messages of a feed link. A caller gets a
 * state from newLx, sends hello(), judges the peer's hello with lxDecide and passes that same
 * hello to accept, which does not judge the identity itself. accept puts the shared secret through
 * lxDerive and sets a cipher and a tag per direction; before it has succeeded, sealing and opening
 * fail. Afterwards txCtr_ numbers outgoing messages and rxLast_ remembers the last number opened,
 * so both must live as long as the keys.
 */
#include "launcher/lx/lx_state.h"

#include <algorithm>
#include <cstring>

#include "base/base64.h"
#include "base/coding.h"
#include "base/json.h"
#include "launcher/lx/lx_keys.h"

namespace velmora::lx {
namespace {

using crypto::base64Decode;
using crypto::base64Encode;

constexpr int kVersion = 2;
constexpr size_t kMaxIdentity = 200;
constexpr size_t kMaxSignature = 160;
constexpr size_t kCounterSize = 8;
constexpr std::string_view kLoHi = "LOHI";
constexpr std::string_view kHiLo = "HILO";

// What hello() signs and lxDecide verifies. The context prefix keeps a signature made for another
// purpose from passing here.
std::string signedData(std::string_view spki) { return std::string(kSignContext) + std::string(spki); }

// Members decode like Go's json into typed fields: a wrong type is an error.
template <class T>
bool take(const Json& obj, std::string_view key, T& out) {
  const Json* m = findMember(obj, key);
  // A missing or null member keeps the default, so {"t":"lx1"} parses with v 0 and an empty pk.
  if (m == nullptr || m->is_null()) return true;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!m->is_string()) return false;
    out = m->get<std::string>();
  } else {
    if (!m->is_number_integer()) return false;
    out = m->get<int64_t>();
  }
  return true;
}

}  // namespace

Result<LxHello> parseHello(std::string_view message) {
  auto j = parseJson(message);
  if (!j) return fail(j.error());
  if (!j->is_object()) return fail("lx1 hello is not an object");
  LxHello h;
  if (!take(*j, "t", h.t) || !take(*j, "v", h.v) || !take(*j, "pk", h.pk) || !take(*j, "a", h.a) ||
      !take(*j, "id", h.id) || !take(*j, "sig", h.sig)) {
    return fail("lx1 hello member of the wrong type");
  }
  return h;
}

bool isLxHello(std::string_view message) {
  if (!message.starts_with('{') || message.find("\"lx1\"") == std::string_view::npos) return false;
  auto j = parseJson(message);
  return j && memberString(*j, "t") == "lx1";
}

LxVerdict lxDecide(std::string_view pin, int64_t a, std::string_view id, std::string_view sig,
                   std::string_view peerSpki) {
  // A pinned peer has to go on signing; otherwise a hello that leaves the signature out would get
  // past the pin.
  if (a < kAuthVersion || id.empty() || sig.empty()) {
    return {pin.empty() ? LxDecision::kUnsigned : LxDecision::kRejected, {}};
  }
  // Length checks on the text first, so no large decode happens for a bad hello.
  if (id.size() > (kMaxIdentity + 2) / 3 * 4 || sig.size() > (kMaxSignature + 2) / 3 * 4) return {};
  auto idDer = base64Decode(id);
  auto sigDer = base64Decode(sig);
  if (!idDer || !sigDer || idDer->size() > kMaxIdentity || sigDer->size() > kMaxSignature) return {};
  auto key = crypto::PKey::fromSpkiDer(*idDer);
  // The signature covers the peer's ephemeral key, which ties the identity to this handshake.
  if (!key || !key->isP256() || !key->verifySha256(signedData(peerSpki), *sigDer)) return {};
  std::string hash = lxIDHash(*idDer);
  if (pin.empty()) return {LxDecision::kPinnedFirstUse, hash};
  if (pin == hash) return {LxDecision::kVerified, hash};
  return {};
}

std::string_view decisionText(LxDecision d) {
  switch (d) {
    case LxDecision::kUnsigned:
      return "unsigned peer";
    case LxDecision::kVerified:
      return "peer identity verified";
    case LxDecision::kPinnedFirstUse:
      return "peer identity pinned (first use)";
    case LxDecision::kRejected:
      break;
  }
  return "rejected";
}

Result<LxDerived> lxDerive(std::string_view shared, std::string_view ownSpki, std::string_view peerSpki) {
  // Unsigned byte order; a proper prefix sorts first.
  bool ownLower = std::lexicographical_compare(
      ownSpki.begin(), ownSpki.end(), peerSpki.begin(), peerSpki.end(),
      [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
  // Both ends order the two keys alike, so they hash the same bytes into the same salt whichever
  // key is their own.
  std::string_view lo = ownLower ? ownSpki : peerSpki;
  std::string_view hi = ownLower ? peerSpki : ownSpki;
  auto digest = crypto::sha256(std::string(lo) + std::string(hi));
  std::string salt(reinterpret_cast<const char*>(digest.data()), digest.size());
  auto up = crypto::hkdfSha256(salt, shared, kLabelUp, 32);
  if (!up) return fail(up.error());
  auto down = crypto::hkdfSha256(salt, shared, kLabelDown, 32);
  if (!down) return fail(down.error());
  return LxDerived{ownLower, std::move(*up), std::move(*down)};
}

Result<LxState> newLx(crypto::PKey ident) {
  auto priv = crypto::PKey::generateP256();
  if (!priv) return fail(priv.error());
  auto spki = priv->spkiDer();
  if (!spki) return fail(spki.error());
  LxState s;
  s.ident_ = std::move(ident);
  s.priv_ = std::move(*priv);
  s.spki_ = std::move(*spki);
  return s;
}

std::string LxState::hello() const {
  std::string out =
      "{\"t\":\"lx1\",\"v\":" + std::to_string(kVersion) + ",\"pk\":\"" + base64Encode(spki_) + "\"";
  if (ident_) {
    auto id = ident_.spkiDer();
    auto sig = id ? ident_.signSha256(signedData(spki_)) : tl::unexpected(id.error());
    if (sig) {
      out += ",\"a\":" + std::to_string(kAuthVersion) + ",\"id\":\"" + base64Encode(*id) + "\",\"sig\":\"" +
             base64Encode(*sig) + "\"";
    }
  }
  return out + "}";
}

Status LxState::accept(std::string_view peerHello) {
  auto h = parseHello(peerHello);
  if (!h || h->t != "lx1") return fail("bad lx1 hello");
  auto peerSpki = base64Decode(h->pk);
  if (!peerSpki) return fail(peerSpki.error());
  auto peer = crypto::PKey::fromSpkiDer(*peerSpki);
  if (!peer) return fail(peer.error());
  if (!peer->isEc()) return fail("lx1: not an EC key");
  if (!peer->isP256()) return fail("lx1: not a P-256 key");
  auto shared = priv_.deriveShared(*peer);
  if (!shared) return fail(shared.error());
  // The peer's key goes in as the bytes it sent, since the peer salts with its own spki_; a
  // re-encoding that differed would give other keys.
  auto keys = lxDerive(*shared, spki_, *peerSpki);
  if (!keys) return fail(keys.error());
  auto up = gcm(keys->up);
  auto down = gcm(keys->down);
  if (!up || !down) return fail("lx1: cipher setup failed");
  // The lower end sends with up and the higher end receives with it, so one end's tx_ pair is the
  // other's rx_ pair.
  if (keys->ownLower) {
    tx_ = std::move(*up);
    txTag_ = kLoHi;
    rx_ = std::move(*down);
    rxTag_ = kHiLo;
  } else {
    tx_ = std::move(*down);
    txTag_ = kHiLo;
    rx_ = std::move(*up);
    rxTag_ = kLoHi;
  }
  pad_ = h->v > 1;
  // Set last, so a failure above leaves a new state not ready.
  ready_ = true;
  return {};
}

Result<std::string> LxState::seal(std::string_view plaintext) {
  auto body = sealBody(plaintext);
  if (!body) return fail(body.error());
  return std::string(kSealedPrefix) + crypto::base64Encode(*body);
}

Result<std::string_view> LxState::sealBody(std::string_view plaintext) {
  if (!ready_) return fail("lx1: handshake not complete");
  if (plaintext.size() > maxPlaintext()) return fail("lx1: message too large to seal");
  size_t padded = paddedSize(plaintext.size(), pad_);
  // Taken before the cipher runs, so a seal that fails there still uses up its number and no nonce
  // comes twice under a key.
  uint64_t counter = txCtr_++;
  std::string& body = txBody_;
  body.clear();
  body.reserve(kCounterSize + padded + crypto::Aes256Gcm::kTagSize);
  putBE64(body, counter);
  // The padding is a 0x00 and random bytes; the plaintext is sealed where it lies.
  std::string& fill = txPad_;
  fill.assign(padded - plaintext.size(), '\0');
  // The first fill byte stays 0x00 to mark the end of the text; 300 bytes padded to 1024 get that
  // zero and 723 random bytes.
  if (fill.size() > 1) padSource_.fill(std::span<char>(fill).subspan(1));
  // Four tag bytes and eight counter bytes make the 12-byte nonce; ciphertext and tag go behind
  // the counter in body.
  if (auto st = tx_->seal(txTag_ + body.substr(0, kCounterSize), {plaintext, fill}, body); !st)
    return fail(st.error());
  return std::string_view(body);
}

Result<std::string> LxState::open(std::string_view message) {
  std::string buf;
  auto plain = open(message, buf);
  if (!plain) return fail(plain.error());
  return std::string(*plain);
}

Result<std::string_view> LxState::open(std::string_view message, std::string& buf) {
  if (message.size() <= kSealedPrefix.size() || !message.starts_with(kSealedPrefix))
    return fail("lx1: plaintext after handshake");
  if (!crypto::base64DecodeInto(buf, message.substr(kSealedPrefix.size())) ||
      buf.size() < kCounterSize + crypto::Aes256Gcm::kTagSize || !ready_) {
    return fail("lx1: bad sealed message");
  }
  uint64_t counter = getBE64(buf, 0);
  // Numbers must rise but may skip. rxLast_ starts at -1 so that 0 passes, and the upper limit
  // keeps the cast from turning negative.
  if (counter > kMaxCounter || static_cast<int64_t>(counter) <= rxLast_) return fail("lx1: replayed counter");
  if (!rx_->open(rxTag_ + buf.substr(0, kCounterSize), buf, kCounterSize))
    return fail("lx1: authentication failed");
  // Moved only after authentication, or a forged high counter would shut out the genuine messages
  // after it.
  rxLast_ = static_cast<int64_t>(counter);
  std::string_view plain = std::string_view(buf).substr(kCounterSize);
  return plain.substr(0, plain.find('\0'));
}

}  // namespace velmora::lx
