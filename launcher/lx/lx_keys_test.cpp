/*
 * Exercises loadLxKeys against a real folder, calling it again on the same folder to imitate a
 * restart. The tests put good, corrupt or unreadable files in place first, then check the loaded
 * state, what is left on disk and the log. Where a file has to be unreadable, a directory of the
 * same name stands there: it exists, but reading it as a file fails.
 */
#include "launcher/lx/lx_keys.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "base/file.h"
#include "tests/support/log_capture.h"
#include "tests/support/os_helpers.h"
#include "tests/support/temp_dir.h"

namespace velmora::lx {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeText;

// value() throws when there is no key to export, so a missing identity fails the test.
std::string spki(const LxKeys& k) { return k.ident().spkiDer().value(); }

class LxKeysTest : public ::testing::Test {
 protected:
  TempDir tmp_;
  // The folder is not created here, so a first load has to make it. It is built from tmp_, which
  // must therefore be declared before it.
  fs::path dir_ = tmp_.path() / "data";
  testing::LogCapture log_;
};

TEST_F(LxKeysTest, IdentityIsMadeOnceAndStoredOwnerOnly) {
  auto first = loadLxKeys(dir_);
  ASSERT_TRUE(first->ident());
  EXPECT_EQ(testing::modeOf(dir_), testing::expectedMode(fs::perms::owner_all));
  EXPECT_EQ(testing::modeOf(dir_ / kIdentityFile),
            testing::expectedMode(fs::perms::owner_read | fs::perms::owner_write));
  auto second = loadLxKeys(dir_);
  // The same public key after a second load shows that the stored key was read back, not made
  // anew.
  EXPECT_EQ(spki(*second), spki(*first));
}

TEST_F(LxKeysTest, CorruptIdentityIsMovedAsideAndReplaced) {
  // Covers both forms of corruption: a short text that does not parse as a key, and 100000 bytes,
  // far beyond the 4096-byte limit.
  for (std::string bad : {std::string("not a key"), std::string(100000, 'k')}) {
    writeText(dir_, std::string(kIdentityFile), bad);
    auto keys = loadLxKeys(dir_);
    ASSERT_TRUE(keys->ident());
    EXPECT_EQ(readFile(dir_ / "bt-identity.key.bad").value_or(""), bad);
    // The replacement key must have been stored as well, or this load would produce another one.
    EXPECT_EQ(spki(*loadLxKeys(dir_)), spki(*keys));
    EXPECT_TRUE(log_.has("identity key is corrupt")) << log_.all();
  }
}

TEST_F(LxKeysTest, KeyOnAnotherCurveIsNoIdentity) {
  EVP_PKEY* p384 = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384");
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(p384);
  // Called with a null buffer, the encoder just returns the length needed.
  std::string der(static_cast<size_t>(i2d_PKCS8_PRIV_KEY_INFO(info, nullptr)), '\0');
  // The encoder moves the pointer it is given past the written bytes, so it gets a separate one.
  auto* p = reinterpret_cast<unsigned char*>(der.data());
  i2d_PKCS8_PRIV_KEY_INFO(info, &p);
  PKCS8_PRIV_KEY_INFO_free(info);
  EVP_PKEY_free(p384);
  writeText(dir_, std::string(kIdentityFile), der);
  auto keys = loadLxKeys(dir_);
  ASSERT_TRUE(keys->ident());
  EXPECT_TRUE(keys->ident().isP256());
  // A well-formed P-384 key is treated like corrupt bytes: kept under ".bad" and replaced by a
  // P-256 key.
  EXPECT_EQ(readFile(dir_ / "bt-identity.key.bad").value_or(""), der);
}

TEST_F(LxKeysTest, UnreadableIdentityRunsUnsignedAndIsLeftAlone) {
  fs::create_directories(dir_ / kIdentityFile);  // reading it fails, but it exists
  auto keys = loadLxKeys(dir_);
  EXPECT_FALSE(keys->ident());
  EXPECT_TRUE(fs::is_directory(dir_ / kIdentityFile));
  EXPECT_TRUE(log_.has("hellos go unsigned")) << log_.all();
}

TEST_F(LxKeysTest, NoFolderMeansNothingIsReadOrStored) {
  auto keys = loadLxKeys({});
  EXPECT_FALSE(keys->ident());
  keys->setPin("AA:BB:CC:DD:EE:FF", "h");
  // Pinned in upper case and found in lower case, from memory alone.
  EXPECT_EQ(keys->pin("aa:bb:cc:dd:ee:ff"), "h");
}

TEST_F(LxKeysTest, PinsSurviveARestart) {
  auto keys = loadLxKeys(dir_);
  keys->setPin("aa:bb:cc:dd:ee:ff", "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(testing::modeOf(dir_ / kPinsFile),
            testing::expectedMode(fs::perms::owner_read | fs::perms::owner_write));
  // The atomic write must leave no temporary file behind.
  EXPECT_FALSE(fs::exists(dir_ / "bt-pins.json.tmp"));
  EXPECT_EQ(loadLxKeys(dir_)->pin("AA:BB:CC:DD:EE:FF"), "0123456789abcdef0123456789abcdef");
}

TEST_F(LxKeysTest, CorruptPinsAreMovedAsideBeforeAnyRewrite) {
  // Three ways to be corrupt: broken JSON, a pin that is not a string, and valid JSON that is not
  // an object.
  for (std::string bad : {"{broken", R"({"AA:BB:CC:DD:EE:FF":5})", "[]"}) {
    writeText(dir_, std::string(kPinsFile), bad);
    auto keys = loadLxKeys(dir_);
    EXPECT_EQ(keys->pin("AA:BB:CC:DD:EE:FF"), "") << bad;
    EXPECT_EQ(readFile(dir_ / "bt-pins.json.bad").value_or(""), bad);
    keys->setPin("11:22:33:44:55:66", "h");
    // Read through a new instance, so this proves that pins are stored again after the corrupt
    // file was moved aside.
    EXPECT_EQ(loadLxKeys(dir_)->pin("11:22:33:44:55:66"), "h");
    EXPECT_TRUE(log_.has("bt-pins.json is corrupt")) << log_.all();
  }
}

TEST_F(LxKeysTest, UnreadablePinsAreNeverOverwritten) {
  fs::create_directories(dir_ / kPinsFile);
  auto keys = loadLxKeys(dir_);
  keys->setPin("11:22:33:44:55:66", "h");
  EXPECT_EQ(keys->pin("11:22:33:44:55:66"), "h");
  // The directory is still there, so setPin kept the pin in memory and did not touch the path.
  EXPECT_TRUE(fs::is_directory(dir_ / kPinsFile));
}

TEST_F(LxKeysTest, PinnedPeerMayNotFallBackToPlaintext) {
  auto keys = loadLxKeys({});
  EXPECT_TRUE(allowPlaintext(*keys, "AA:BB:CC:DD:EE:FF"));
  keys->setPin("AA:BB:CC:DD:EE:FF", "h");
  // The other spelling of the pinned address must be refused too, since case does not distinguish
  // peers.
  auto st = allowPlaintext(*keys, "aa:bb:cc:dd:ee:ff");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), kHelloRejected);
}

}  // namespace
}  // namespace velmora::lx
