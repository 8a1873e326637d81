/*
 * Builds small archives in memory and checks reading, the byte limit, damaged data and sink
 * errors, telling the failures apart by their Failure value. Each zip string stays alive as long
 * as its reader, which reads straight from those bytes.
 */
#include "launcher/apps/zip_reader.h"

#include <gtest/gtest.h>

#include "tests/brand_fixtures/zip_fixtures.h"

namespace velmora::apps {
namespace {

using testing::makeZip;

TEST(ZipReader, ReadsEntriesInOrderInChunks) {
  // 1 MiB is four times the reader's 256 KiB buffer, so the sink must be called more than once.
  std::string big(1 << 20, 'q');
  std::string zip = makeZip({{"dir/", ""}, {"dir/a.txt", "hello"}, {"big.bin", big}});
  auto r = ZipReader::open(zip);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 3u);
  EXPECT_TRUE(r->entry(0)->directory);
  EXPECT_EQ(r->entry(1)->name, "dir/a.txt");
  std::string got;
  size_t chunks = 0;
  auto n = r->read(2, UINT64_MAX, [&](std::string_view c) -> Status {
    got.append(c);
    chunks++;
    return {};
  });
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, big.size());
  EXPECT_EQ(got, big);
  EXPECT_GT(chunks, 1u);
}

TEST(ZipReader, StopsAtTheLimitBeforeTheSinkSeesTheExcess) {
  std::string zip = makeZip({{"a", std::string(1000, 'x')}});
  auto r = ZipReader::open(zip);
  ASSERT_TRUE(r);
  uint64_t seen = 0;
  auto sink = [&](std::string_view c) -> Status {
    seen += c.size();
    return {};
  };
  auto n = r->read(0, 999, sink);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().failure, ZipReader::Failure::kLimit);
  // All 1000 bytes fit in one chunk, so the first check already exceeds 999 and the sink gets
  // nothing.
  EXPECT_EQ(seen, 0u);
  // Exactly the limit is allowed, and the same entry can be read again from its start after a
  // failed read.
  EXPECT_TRUE(r->read(0, 1000, sink));
}

TEST(ZipReader, DamagedArchivesAndEntriesFail) {
  EXPECT_FALSE(ZipReader::open("not a zip at all"));
  // Nothing at all reads as an archive without entries.
  EXPECT_EQ(ZipReader::open("")->size(), 0u);
  std::string zip = makeZip({{"a.txt", std::string(4096, 'z')}});
  // Flip bytes of the compressed data: the entry opens but its data does not inflate or
  // its checksum does not match.
  size_t data = 30 + 5;  // local header, name
  // Only the entry's data changes, not the directory at the end of the archive, so open still
  // succeeds and the damage shows on reading.
  for (size_t i = data; i < data + 8; i++) zip[i] = static_cast<char>(zip[i] ^ 0x5a);
  auto r = ZipReader::open(zip);
  ASSERT_TRUE(r);
  auto n = r->read(0, UINT64_MAX, [](std::string_view) -> Status { return {}; });
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().failure, ZipReader::Failure::kRead);
}

TEST(ZipReader, SinkErrorsComeBack) {
  std::string zip = makeZip({{"a", "abc"}});
  auto r = ZipReader::open(zip);
  auto n = r->read(0, UINT64_MAX, [](std::string_view) -> Status { return fail("disk full"); });
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().failure, ZipReader::Failure::kSink);
  // The sink's own error comes through without added context.
  EXPECT_EQ(n.error().error.message(), "disk full");
}

}  // namespace
}  // namespace velmora::apps
