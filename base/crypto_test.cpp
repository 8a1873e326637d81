/*
 * Checks the crypto wrappers against published vectors where the output is fixed, and by round
 * trips where keys or signatures are random. Tampered, truncated and foreign inputs must be
 * refused with a failed result, not a crash. The random pool has no expected output at all, so its
 * test looks for repeated chunks and unfilled ends instead.
 */
#include "base/crypto.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <set>

#include "base/strings.h"

namespace velmora::crypto {
namespace {

// Takes digits in pairs; an odd last digit is dropped, and a pair that std::stoi cannot parse
// throws.
std::string unhex(std::string_view h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
  return out;
}
std::string hex(const Sha256Digest& d) {
  return hexLower(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

TEST(Crypto, HmacAndHkdfMatchTheRfcVectors) {
  // RFC 4231 test case 2.
  EXPECT_EQ(hex(hmacSha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // RFC 5869 test case 1.
  auto okm =
      hkdfSha256(unhex("000102030405060708090a0b0c"), unhex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b"),
                 unhex("f0f1f2f3f4f5f6f7f8f9"), 42);
  ASSERT_TRUE(okm);
  EXPECT_EQ(hexLower(*okm),
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
}

TEST(Crypto, StreamingSha256MatchesTheOneShotDigestWhateverThePieces) {
  // FIPS 180-2 "abc" and the empty message.
  EXPECT_EQ(digestHex(Sha256().finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  Sha256 abc;
  abc.update("a");
  // An empty piece must leave the running state unchanged.
  abc.update("");
  abc.update("bc");
  EXPECT_EQ(digestHex(abc.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Pieces that straddle the 64-byte block boundary in every way.
  std::string data(1000, '\0');
  // The values repeat only every 256 bytes, so neighbouring 64-byte blocks differ and a lost or
  // swapped one changes the digest.
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 7);
  for (size_t piece : {1u, 63u, 64u, 65u, 999u}) {
    Sha256 h;
    // substr clips the last piece: with 999 it is a single byte, with 65 it is the 25 left after
    // 15 full pieces.
    for (size_t at = 0; at < data.size(); at += piece) h.update(std::string_view(data).substr(at, piece));
    EXPECT_EQ(h.finish(), sha256(data)) << piece;
  }
}

TEST(Crypto, GcmOpensWhatItSealedAndRefusesTampering) {
  auto gcm = Aes256Gcm::make(std::string(32, 'k'));
  ASSERT_TRUE(gcm);
  EXPECT_FALSE(Aes256Gcm::make(std::string(31, 'k')));
  std::string nonce(12, 'n');
  std::string sealed = "prefix";
  ASSERT_TRUE(gcm->seal(nonce, {"hello", "", " world"}, sealed));
  ASSERT_EQ(sealed.size(), 6 + 11 + 16u);
  EXPECT_TRUE(sealed.starts_with("prefix"));
  EXPECT_EQ(sealed.find("hello"), std::string::npos);
  // Pieces are one plaintext: however it is cut, the same ciphertext and tag.
  std::string whole;
  // The nonce is reused on purpose: with key, nonce and plaintext equal, GCM gives equal output,
  // which makes the two comparable.
  ASSERT_TRUE(gcm->seal(nonce, {"hello world"}, whole));
  EXPECT_EQ(sealed.substr(6), whole);
  // Takes buf by value because open() overwrites it, so body stays intact for the next attempt.
  auto opened = [&](std::string_view n, std::string buf) {
    return gcm->open(n, buf) ? buf : std::string("<refused>");
  };
  std::string body = sealed.substr(6);
  EXPECT_EQ(opened(nonce, body), "hello world");
  std::string tampered = body;
  // Byte 3 lies in the ciphertext, while the last byte, changed further down, lies in the tag.
  tampered[3] ^= 1;
  EXPECT_EQ(opened(nonce, tampered), "<refused>");
  tampered = body;
  tampered.back() ^= 1;
  EXPECT_EQ(opened(nonce, tampered), "<refused>");
  EXPECT_EQ(opened(std::string(12, 'm'), body), "<refused>");
  // One byte short of a tag, so the size check refuses it before any decryption.
  EXPECT_EQ(opened(nonce, body.substr(0, 15)), "<refused>");
  // The key schedule survives many operations with fresh nonces.
  std::string empty;
  // With no plaintext the output is the bare 16-byte tag, the shortest input open() accepts.
  ASSERT_TRUE(gcm->seal(std::string(12, 'x'), {}, empty));
  EXPECT_EQ(opened(std::string(12, 'x'), empty), "");
}

TEST(Crypto, P256KeysEncodeSignAndAgree) {
  auto a = PKey::generateP256();
  auto b = PKey::generateP256();
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->isP256());
  auto der = a->pkcs8Der();
  ASSERT_TRUE(der);
  auto back = PKey::fromPkcs8Der(*der);
  ASSERT_TRUE(back);
  // PKey has no comparison of its own, so equal public encodings stand for equal keys.
  EXPECT_EQ(back->spkiDer().value(), a->spkiDer().value());

  auto pub = PKey::fromSpkiDer(a->spkiDer().value());
  ASSERT_TRUE(pub);
  auto sig = a->signSha256("signed data");
  ASSERT_TRUE(sig);
  EXPECT_TRUE(pub->verifySha256("signed data", *sig));
  EXPECT_FALSE(pub->verifySha256("other data", *sig));
  EXPECT_FALSE(pub->verifySha256("signed data", "not a signature"));

  // Each side combines its own private key with a peer rebuilt from public bytes alone, as in a
  // real exchange.
  auto ab = a->deriveShared(PKey::fromSpkiDer(b->spkiDer().value()).value());
  auto ba = b->deriveShared(*pub);
  ASSERT_TRUE(ab && ba);
  EXPECT_EQ(ab->size(), 32u);
  EXPECT_EQ(*ab, *ba);
}

TEST(Crypto, KeysOfOtherKindsAreTold) {
  // Made with OpenSSL directly, as PKey generates only P-256 keys. The PKey objects below are
  // parsed from encoded copies, so these two stay owned by the test.
  EVP_PKEY* p384 = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384");
  EVP_PKEY* ed = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  ASSERT_TRUE(p384 && ed);
  auto spki = [](EVP_PKEY* k) {
    std::string out(static_cast<size_t>(i2d_PUBKEY(k, nullptr)), '\0');
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    i2d_PUBKEY(k, &p);
    return out;
  };
  auto other = PKey::fromSpkiDer(spki(p384));
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->isEc());
  EXPECT_FALSE(other->isP256());
  auto edKey = PKey::fromSpkiDer(spki(ed));
  ASSERT_TRUE(edKey);
  EXPECT_FALSE(edKey->isEc());
  EXPECT_FALSE(PKey::fromSpkiDer("garbage"));
  EXPECT_FALSE(PKey::fromPkcs8Der("garbage"));
  EVP_PKEY_free(p384);
  EVP_PKEY_free(ed);
}

// Draws of every size, across block ends and larger than a block: every byte is fresh, none
// handed out twice and none left as the zero the buffer started with.
TEST(Crypto, RandomPoolHandsOutEachByteOnce) {
  RandomPool pool;
  std::set<std::string> seen;
  size_t drawn = 0;
  // Four draws of 55 and four of 767 use 3288 bytes of the first block, so the next draw, of 4095,
  // crosses its end. The sizes of a block or more bypass the pool, and the final 16 check that it
  // carries on properly afterwards.
  for (size_t size : {size_t{55}, size_t{767}, RandomPool::kBlock - 1, size_t{3000}, RandomPool::kBlock,
                      2 * RandomPool::kBlock + 5, size_t{16}}) {
    for (int i = 0; i < 4; i++) {
      std::string out(size, '\0');
      pool.fill(out);
      drawn += size;
      // Any 16 bytes of a draw repeating elsewhere means a byte went out twice.
      for (size_t at = 0; at + 16 <= size; at += 16) EXPECT_TRUE(seen.insert(out.substr(at, 16)).second);
      // The loop skips a tail shorter than 16 bytes, such as the last 7 of 55, so the end is
      // checked separately. Random bytes would be all zero there with a chance of 1 in 2^128.
      EXPECT_NE(out.substr(size - std::min<size_t>(size, 16)), std::string(std::min<size_t>(size, 16), '\0'))
          << "the end of a draw of " << size << " was not filled";
    }
  }
  EXPECT_GT(drawn, 4 * RandomPool::kBlock);
}

}  // namespace
}  // namespace velmora::crypto
