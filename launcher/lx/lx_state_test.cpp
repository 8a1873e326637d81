/*
 * Runs both ends of an lx1 link in one process and checks the handshake, the identity decision,
 * sealing and opening. End joins a state to its own key store and takes a peer's hello through
 * decision, accept and pin, in that order. Pair connects two ends by accept alone, which suits the
 * seal and open tests because no identity is involved. Those tests depend on call order: a
 * successful seal takes the next counter, and a successful open moves the receiver's window
 * forward.
 */
#include "launcher/lx/lx_state.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "base/base64.h"
#include "base/json.h"
#include "launcher/lx/lx_keys.h"
#include "launcher/nearby/frames.h"

namespace velmora::lx {
namespace {

using crypto::base64Decode;
using crypto::base64Encode;
using crypto::PKey;

// The limit is defined once for the link's frames and once for lx1; the build stops if the two
// drift apart.
static_assert(kMaxLinkMessage == nearby::kMaxMessage);
static_assert(kLabelUp.size() == 21 && kLabelDown.size() == 21 && kSignContext.size() == 6);

// One end of a link as the feed reader drives it: decide on the peer's hello, accept, pin.
struct End {
  LxState lx;
  std::unique_ptr<LxKeys> keys = loadLxKeys({});
  Result<LxDecision> receiveHello(std::string_view peerAddr, std::string_view peerHello) {
    auto h = parseHello(peerHello).value();
    auto spki = base64Decode(h.pk).value_or("");
    LxVerdict v = lxDecide(keys->pin(peerAddr), h.a, h.id, h.sig, spki);
    if (v.decision == LxDecision::kRejected) return fail(std::string(kHelloRejected));
    if (auto st = lx.accept(peerHello); !st) return fail(st.error());
    // Pinned only after accept, so a signed hello whose key cannot be used leaves no pin behind.
    if (v.decision == LxDecision::kPinnedFirstUse) keys->setPin(peerAddr, v.hash);
    return v.decision;
  }
};

End makeEnd(PKey ident = {}) { return End{newLx(std::move(ident)).value()}; }

PKey identity() { return PKey::generateP256().value(); }

std::string spkiOf(const char* type, const char* param) {
  EVP_PKEY* k =
      param ? EVP_PKEY_Q_keygen(nullptr, nullptr, type, param) : EVP_PKEY_Q_keygen(nullptr, nullptr, type);
  // i2d_PUBKEY with a null target only returns the length; the second call writes and moves its
  // pointer, hence the separate p.
  std::string out(static_cast<size_t>(i2d_PUBKEY(k, nullptr)), '\0');
  auto* p = reinterpret_cast<unsigned char*>(out.data());
  i2d_PUBKEY(k, &p);
  EVP_PKEY_free(k);
  return out;
}

void expectSealedBothWays(End& a, End& b) {
  auto ab = a.lx.seal(R"({"t":"hi"})");
  ASSERT_TRUE(ab);
  EXPECT_EQ(b.lx.open(*ab).value_or("?"), R"({"t":"hi"})");
  auto ba = b.lx.seal("back");
  ASSERT_TRUE(ba);
  EXPECT_EQ(a.lx.open(*ba).value_or("?"), "back");
  // Each direction has its own key: a message does not open on the side that sealed it.
  EXPECT_FALSE(a.lx.open(*ab));
}

TEST(LxHandshake, TwoEndsAgreeAndPinOnFirstUse) {
  struct Case {
    const char* name;
    bool identities;
    LxDecision expected;
  };
  for (const Case& c : {Case{"unsigned", false, LxDecision::kUnsigned},
                        Case{"first use", true, LxDecision::kPinnedFirstUse}}) {
    End a = makeEnd(c.identities ? identity() : PKey{});
    End b = makeEnd(c.identities ? identity() : PKey{});
    auto da = a.receiveHello("BB:BB:BB:BB:BB:BB", b.lx.hello());
    auto db = b.receiveHello("AA:AA:AA:AA:AA:AA", a.lx.hello());
    ASSERT_TRUE(da && db) << c.name;
    EXPECT_EQ(*da, c.expected) << c.name;
    EXPECT_EQ(*db, c.expected) << c.name;
    EXPECT_TRUE(a.lx.ready() && a.lx.pad()) << c.name;
    EXPECT_EQ(a.keys->pin("BB:BB:BB:BB:BB:BB").empty(), !c.identities) << c.name;
    expectSealedBothWays(a, b);
  }
}

TEST(LxHandshake, PinnedPeerIsVerifiedWithItsIdentityAndRejectedOtherwise) {
  PKey peerIdent = identity();
  End first = makeEnd();
  End peer = makeEnd(peerIdent);
  ASSERT_EQ(first.receiveHello("BB:BB:BB:BB:BB:BB", peer.lx.hello()).value(), LxDecision::kPinnedFirstUse);
  std::string pinned = first.keys->pin("BB:BB:BB:BB:BB:BB");

  // A later connection: both ends have fresh ephemeral keys, and only the pin and the given
  // identity carry over.
  auto again = [&](PKey ident) {
    End self = makeEnd();
    self.keys->setPin("BB:BB:BB:BB:BB:BB", pinned);
    End next = makeEnd(std::move(ident));
    return self.receiveHello("BB:BB:BB:BB:BB:BB", next.lx.hello());
  };
  EXPECT_EQ(again(peerIdent).value(), LxDecision::kVerified);
  // Another identity fails on the hash comparison, and no identity fails because a pinned peer
  // must sign. The caller sees the same message for both.
  for (auto result : {again(identity()), again(PKey{})}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), kHelloRejected);
  }
}

TEST(LxHandshake, SignatureOverAnotherKeyIsRejected) {
  End victim = makeEnd();
  End peer = makeEnd(identity());
  End other = makeEnd();
  // A signed hello replayed with a different ephemeral key.
  auto h = parseOrderedJson(peer.lx.hello()).value();
  // The signature still covers the old pk. The victim has no pin, so it is the signature check
  // that refuses the hello and not a pin mismatch.
  h["pk"] = base64Encode(other.lx.spki());
  auto result = victim.receiveHello("BB:BB:BB:BB:BB:BB", encodeJson(h));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), kHelloRejected);
}

TEST(LxHello, MembersInOrderWithoutSpaces) {
  End plain = makeEnd();
  std::string pk = base64Encode(plain.lx.spki());
  EXPECT_EQ(plain.lx.hello(), R"({"t":"lx1","v":2,"pk":")" + pk + R"("})");
  End signedEnd = makeEnd(identity());
  std::string h = signedEnd.lx.hello();
  EXPECT_TRUE(h.starts_with(R"({"t":"lx1","v":2,"pk":")")) << h;
  EXPECT_NE(h.find(R"(","a":3,"id":")"), std::string::npos) << h;
  EXPECT_NE(h.find(R"(","sig":")"), std::string::npos) << h;
  EXPECT_EQ(h.find(' '), std::string::npos);
  EXPECT_TRUE(isLxHello(h));
}

TEST(LxHello, RecognisedOnlyWhenItDecodes) {
  struct Case {
    std::string message;
    bool hello;
  };
  // Member names match in any case, so "T" passes. The "x" case and the one without its closing
  // brace get through the text search and fail on "t" and on the JSON; the leading space fails at
  // once because the first character must be "{".
  for (const Case& c :
       {Case{R"({"t":"lx1"})", true}, Case{R"({"T":"lx1","v":1})", true},
        Case{R"({"t":"hi","x":"lx1"})", false}, Case{R"( {"t":"lx1"})", false}, Case{R"({"t":"lx1")", false},
        Case{R"({"t":lx1})", false}, Case{"~abc", false}, Case{"", false}}) {
    EXPECT_EQ(isLxHello(c.message), c.hello) << c.message;
  }
}

TEST(LxAccept, UnusableHellosAreRefused) {
  struct Case {
    std::string hello;
    std::string error;
  };
  auto pk = [](const std::string& der) { return R"({"t":"lx1","v":2,"pk":")" + base64Encode(der) + R"("})"; };
  // The cases fail at different steps of accept: parsing, "t", member types, Base64, the DER form,
  // the key type and the curve. Parse errors are folded into "bad lx1 hello", so the string "2"
  // for v gives that text too.
  for (const Case& c : {Case{"not json", "bad lx1 hello"}, Case{R"({"t":"lx2","pk":""})", "bad lx1 hello"},
                        Case{R"({"t":"lx1","v":"2"})", "bad lx1 hello"},
                        Case{R"({"t":"lx1","v":2,"pk":"%%%%"})", "illegal base64 data at input byte 0"},
                        Case{pk("junk"), "pkix: malformed public key"},
                        Case{pk(spkiOf("ED25519", nullptr)), "lx1: not an EC key"},
                        Case{pk(spkiOf("EC", "P-384")), "lx1: not a P-256 key"}}) {
    End e = makeEnd();
    auto st = e.lx.accept(c.hello);
    ASSERT_FALSE(st) << c.hello;
    EXPECT_EQ(st.error().message(), c.error) << c.hello;
    EXPECT_FALSE(e.lx.ready());
  }
}

TEST(LxDecide, OversizeOrForeignIdentitiesAreRejected) {
  End peer = makeEnd();
  std::string spki = peer.lx.spki();
  EVP_PKEY* p384 = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384");
  ASSERT_NE(p384, nullptr);
  std::string der(static_cast<size_t>(i2d_PUBKEY(p384, nullptr)), '\0');
  auto* p = reinterpret_cast<unsigned char*>(der.data());
  i2d_PUBKEY(p384, &p);
  EVP_PKEY_free(p384);
  PKey ident = identity();
  std::string sig = base64Encode(ident.signSha256(std::string(kSignContext) + spki).value());
  std::string id = base64Encode(ident.spkiDer().value());

  // The unchanged inputs pass, so each refusal in the next four lines comes from the one input it
  // changes.
  EXPECT_EQ(lxDecide("", 3, id, sig, spki).decision, LxDecision::kPinnedFirstUse);
  EXPECT_EQ(lxDecide("", 3, base64Encode(der), sig, spki).decision, LxDecision::kRejected);
  // 201 bytes make 268 characters, just inside the text limit, so the size after decoding is what
  // refuses them. The next line does the same with 161 bytes and 216 characters.
  EXPECT_EQ(lxDecide("", 3, base64Encode(std::string(201, 'x')), sig, spki).decision, LxDecision::kRejected);
  EXPECT_EQ(lxDecide("", 3, id, base64Encode(std::string(161, 'x')), spki).decision, LxDecision::kRejected);
  EXPECT_EQ(lxDecide("", 3, id, "!!!!", spki).decision, LxDecision::kRejected);
  // Below authentication version 3 the identity members are not looked at.
  EXPECT_EQ(lxDecide("", 2, id, sig, spki).decision, LxDecision::kUnsigned);
  EXPECT_EQ(lxDecide("pinned", 2, id, sig, spki).decision, LxDecision::kRejected);
}

// Two ends linked without identities. bVersion is what b claims in its hello: a value of 1 stops a
// from padding, while b, which sees a's version 2, still pads.
struct Pair {
  End a = makeEnd();
  End b = makeEnd();
  explicit Pair(int bVersion = 2) {
    std::string bh = b.lx.hello();
    if (bVersion != 2) bh.replace(bh.find("\"v\":2"), 5, "\"v\":" + std::to_string(bVersion));
    EXPECT_TRUE(a.lx.accept(bh));
    EXPECT_TRUE(b.lx.accept(a.lx.hello()));
  }
};

size_t sealedBodySize(const std::string& sealed) { return base64Decode(sealed.substr(1)).value().size(); }

TEST(LxSeal, PaddingBucketsHideTheLength) {
  Pair p;
  struct Case {
    size_t plain;
    size_t padded;
  };
  // One byte is reserved for the 0x00 marker: 255 fits the 256 bucket, while 256 needs 257 and
  // moves to 1024. Past 16383 the size goes up in steps of 16384, so 40000 becomes 3 * 16384 =
  // 49152.
  for (const Case& c : {Case{0, 256}, Case{255, 256}, Case{256, 1024}, Case{300, 1024}, Case{16383, 16384},
                        Case{16384, 32768}, Case{40000, 49152}}) {
    std::string msg(c.plain, 'p');
    auto sealed = p.a.lx.seal(msg);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealedBodySize(*sealed), 8 + c.padded + 16) << c.plain;
    EXPECT_EQ(sealed->size(), sealedSize(c.plain, true));
    EXPECT_EQ(p.b.lx.open(*sealed).value_or("?"), msg);
  }
}

TEST(LxSeal, OldPeerGetsNoPaddingAndEverythingIsCutAtTheFirstZero) {
  Pair p(1);
  EXPECT_FALSE(p.a.lx.pad());
  auto sealed = p.a.lx.seal(std::string(300, 'p'));
  EXPECT_EQ(sealedBodySize(*sealed), 8 + 300 + 16u);
  auto withZero = p.a.lx.seal(std::string("abc\0def", 7));
  EXPECT_EQ(p.b.lx.open(*withZero).value_or("?"), "abc");
}

TEST(LxSeal, LargestSealableMessageStillFitsTheLink) {
  Pair p;
  // 6275071 is 383 * 16384 - 1, the last size in its step. One more byte pads to 384 * 16384,
  // whose sealed text of 8388641 characters is over the limit of 8388608.
  std::string big(kMaxSealedMessage, 'b');
  auto sealed = p.a.lx.seal(big);
  ASSERT_TRUE(sealed);
  EXPECT_LE(sealed->size(), kMaxLinkMessage);
  EXPECT_TRUE(nearby::btEncode(*sealed, 1));
  big.push_back('b');
  auto refused = p.a.lx.seal(big);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "lx1: message too large to seal");
  // The refusal used no counter: the next message is number 1.
  auto next = p.a.lx.seal("x");
  EXPECT_EQ(base64Decode(next->substr(1)).value().substr(0, 8), std::string("\0\0\0\0\0\0\0\1", 8));
  EXPECT_EQ(kMaxSealedUnpadded, 6291429u);
}

TEST(LxSeal, ReusedBuffersCarryLargeThenSmallMessages) {
  Pair p;
  std::string opened;
  // Large and small sizes alternate so that bytes left over in a reused buffer would show up as a
  // wrong result.
  for (size_t size : {size_t{300000}, size_t{5}, size_t{70000}, size_t{0}}) {
    std::string msg(size, '\0');
    for (size_t i = 0; i < size; i++) msg[i] = static_cast<char>('a' + i % 23);
    auto body = p.a.lx.sealBody(msg);
    ASSERT_TRUE(body);
    // body views a's buffer, which the next seal overwrites, so it is encoded and opened first.
    EXPECT_EQ(p.b.lx.open(std::string(kSealedPrefix) + base64Encode(*body)).value_or("?"), msg) << size;
    auto sealed = p.a.lx.seal(msg);
    ASSERT_TRUE(sealed);
    auto view = p.b.lx.open(*sealed, opened);
    ASSERT_TRUE(view) << size;
    EXPECT_EQ(*view, msg) << size;
  }
}

TEST(LxOpen, ReplaysAreDroppedAndSkipsAccepted) {
  Pair p;
  std::vector<std::string> sealed;
  for (int i = 0; i < 4; i++) sealed.push_back(p.a.lx.seal("m" + std::to_string(i)).value());
  EXPECT_EQ(p.b.lx.open(sealed[0]).value_or("?"), "m0");
  auto replay = p.b.lx.open(sealed[0]);
  ASSERT_FALSE(replay);
  EXPECT_EQ(replay.error().message(), "lx1: replayed counter");
  EXPECT_EQ(p.b.lx.open(sealed[2]).value_or("?"), "m2");  // m1 was lost
  // m1 was not opened before, but its counter 1 is below the last opened 2, so it counts as a
  // replay.
  EXPECT_EQ(p.b.lx.open(sealed[1]).error().message(), "lx1: replayed counter");
  EXPECT_EQ(p.b.lx.open(sealed[3]).value_or("?"), "m3");
}

TEST(LxOpen, MalformedAndForgedMessagesAreDropped) {
  Pair p;
  std::string good = p.a.lx.seal("secret").value();
  std::string body = base64Decode(good.substr(1)).value();
  auto withBody = [](std::string b) { return "~" + base64Encode(b); };
  std::string tampered = body;
  // Byte 10 lies behind the eight counter bytes, so the counter check passes and the cipher must
  // notice the change.
  tampered[10] ^= 1;
  std::string huge = body;
  huge.replace(0, 8, std::string("\x40\0\0\0\0\0\0\1", 8));  // 2^62 + 1
  struct Case {
    std::string message;
    std::string error;
  };
  // 23 bytes are one short of counter plus tag. The huge counter is refused before the cipher
  // runs. 49150 is one more than a multiple of three, so its Base64 ends in "==" and the body's
  // text follows that padding.
  for (const Case& c :
       {Case{"", "lx1: plaintext after handshake"}, Case{"~", "lx1: plaintext after handshake"},
        Case{R"({"t":"hi"})", "lx1: plaintext after handshake"},
        Case{"~not base64!", "lx1: bad sealed message"},
        Case{withBody(body.substr(0, 23)), "lx1: bad sealed message"},
        Case{withBody(tampered), "lx1: authentication failed"}, Case{withBody(huge), "lx1: replayed counter"},
        // Padding in the middle of a long text.
        Case{"~" + base64Encode(std::string(49150, 'p')) + base64Encode(body), "lx1: bad sealed message"}}) {
    auto got = p.b.lx.open(c.message);
    ASSERT_FALSE(got) << c.message;
    EXPECT_EQ(got.error().message(), c.error) << c.message;
  }
  EXPECT_EQ(p.b.lx.open(good).value_or("?"), "secret");  // failures did not move the window
}

TEST(LxDerive, BothEndsGetTheSameKeysInOppositeRoles) {
  auto x = lxDerive("shared", "abc", "abd").value();
  auto y = lxDerive("shared", "abd", "abc").value();
  EXPECT_TRUE(x.ownLower);
  EXPECT_FALSE(y.ownLower);
  EXPECT_EQ(x.up, y.up);
  EXPECT_EQ(x.down, y.down);
  EXPECT_NE(x.up, x.down);
  EXPECT_TRUE(lxDerive("s", "ab", "abc").value().ownLower);      // a proper prefix is lower
  EXPECT_FALSE(lxDerive("s", "\x80", "\x7f").value().ownLower);  // bytes compare unsigned
}

}  // namespace
}  // namespace velmora::lx
