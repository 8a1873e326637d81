#include "launcher/apps/add_body.h"

#include <istream>
#include <nlohmann/json.hpp>
#include <optional>
#include <streambuf>

#include "base/base64.h"
#include "base/strings.h"
#include "launcher/apps/file_out.h"

namespace velmora::apps {
namespace {

// Decoded in pieces of this many Base64 characters (a multiple of 4).
constexpr size_t kDecodeChunk = 1 << 20;

// Base64 text arriving in pieces, decoded into a file a chunk at a time.
class Base64File {
 public:
  explicit Base64File(const std::filesystem::path& path) : out_(path) {}

  Status open() { return out_.open(); }
  // One character of the text; line ends are skipped as a MIME-style encoder puts them in.
  Status add(char c) {
    if (c == '\n' || c == '\r') return {};
    pending_.push_back(c);
    if (pending_.size() < kDecodeChunk + 4) return {};
    // More text follows this chunk, so padding in it is misplaced.
    std::string_view chunk(pending_.data(), kDecodeChunk);
    if (chunk.find('=') != std::string_view::npos) valid_ = false;
    Status s = decode(chunk);
    pending_.erase(0, kDecodeChunk);
    return s;
  }
  void invalidate() { valid_ = false; }
  // Whether the text was valid Base64 of at least one byte.
  Result<bool> finish() {
    if (auto ok = decode(pending_); !ok) return fail(ok.error());
    if (auto ok = out_.close(); !ok) return fail(ok.error());
    return valid_ && written_ > 0;
  }

 private:
  Status decode(std::string_view text) {
    if (!valid_ || text.empty()) return {};
    auto bytes = crypto::base64Decode(text);
    if (!bytes) {
      valid_ = false;
      return {};
    }
    written_ += bytes->size();
    return out_.write(*bytes);
  }

  FileOut out_;
  std::string pending_;
  bool valid_ = true;
  uint64_t written_ = 0;
};

// The body as the JSON reader sees it. Once armed (the reader has just seen the "data"
// key), the characters of the string that follows go to the Base64 file instead and the
// reader gets an empty string. Segments end after each quote, so arming always happens
// before the next quote is handed out.
class FeedBuf final : public std::streambuf {
 public:
  FeedBuf(const ByteSource& source, const std::filesystem::path& dataFile)
      : source_(source), dataFile_(dataFile) {}

  void arm() { armed_ = true; }
  // The outcome of the last string taken out, once.
  std::optional<Result<bool>> takeDiverted() { return std::exchange(diverted_, std::nullopt); }
  bool badJson() const { return badJson_; }
  const std::optional<Error>& error() const { return error_; }

 protected:
  int_type underflow() override {
    out_.clear();
    if (divert_) {
      divert_ = false;
      if (!divertString()) return traits_type::eof();
    } else if (armed_) {
      armed_ = false;
      if (!scanToValue()) return traits_type::eof();
    }
    // Up to and including the next quote.
    while (out_.empty() || out_.back() != '"') {
      int c = next();
      if (c < 0) break;
      out_.push_back(static_cast<char>(c));
    }
    if (out_.empty()) return traits_type::eof();
    setg(out_.data(), out_.data(), out_.data() + out_.size());
    return traits_type::to_int_type(out_[0]);
  }

 private:
  int next() {
    if (pos_ == len_) {
      len_ = source_(raw_, sizeof raw_);
      pos_ = 0;
      if (len_ == 0) return -1;
    }
    return static_cast<unsigned char>(raw_[pos_++]);
  }
  void putBack() { pos_--; }

  // Blanks, one colon, blanks, a quote: the string follows and is taken out. Anything else
  // (a number, null, an object) goes to the reader as it stands.
  bool scanToValue() {
    bool colon = false;
    for (;;) {
      int c = next();
      if (c < 0) return true;
      out_.push_back(static_cast<char>(c));
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
      if (c == ':' && !colon) {
        colon = true;
        continue;
      }
      divert_ = c == '"' && colon;
      return true;
    }
  }

  // The string's characters up to its closing quote, which stays for the reader.
  bool divertString() {
    Base64File file(dataFile_);
    if (auto ok = file.open(); !ok) return stop(ok.error());
    for (;;) {
      int c = next();
      if (c < 0) return true;  // cut off: the reader sees an unterminated string
      if (c == '"') {
        putBack();
        break;
      }
      if (c < 0x20) {
        badJson_ = true;
        return false;
      }
      if (c == '\\') {
        c = unescape();
        if (c < 0) return false;
        if (c >= 0x80) file.invalidate();
      }
      if (auto ok = file.add(static_cast<char>(c)); !ok) return stop(ok.error());
    }
    auto result = file.finish();
    if (!result) return stop(result.error());
    diverted_ = *result;
    return true;
  }

  // The character of a JSON escape; -1 (bad JSON) for an unknown one.
  int unescape() {
    int c = next();
    switch (c) {
      case '"':
      case '\\':
      case '/':
        return c;
      case 'b':
        return '\b';
      case 'f':
        return '\f';
      case 'n':
        return '\n';
      case 'r':
        return '\r';
      case 't':
        return '\t';
      case 'u': {
        int v = 0;
        for (int i = 0; i < 4; i++) {
          int h = next();
          int d = h >= '0' && h <= '9'   ? h - '0'
                  : h >= 'a' && h <= 'f' ? h - 'a' + 10
                  : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                         : -1;
          if (d < 0) break;
          v = v * 16 + d;
          if (i == 3) return v < 0x80 ? v : 0x80;
        }
        break;
      }
      default:
        break;
    }
    badJson_ = true;
    return -1;
  }

  bool stop(Error e) {
    error_ = std::move(e);
    return false;
  }

  const ByteSource& source_;
  const std::filesystem::path& dataFile_;
  char raw_[64 << 10];
  size_t pos_ = 0, len_ = 0;
  std::string out_;
  bool armed_ = false;
  bool divert_ = false;
  bool badJson_ = false;
  std::optional<Result<bool>> diverted_;
  std::optional<Error> error_;
};

enum class Field { kNone, kName, kFile, kData, kIcon, kEmoji, kColor };

Field fieldOf(std::string_view key) {
  static constexpr std::pair<std::string_view, Field> kFields[] = {
      {"name", Field::kName}, {"file", Field::kFile},   {"data", Field::kData},
      {"icon", Field::kIcon}, {"emoji", Field::kEmoji}, {"color", Field::kColor}};
  for (const auto& [name, field] : kFields) {
    if (equalFoldAscii(key, name)) return field;
  }
  return Field::kNone;
}

// Events of the top-level object; anything of the wrong type for a known member makes the
// body a bad request, as a typed decoder would refuse it.
class Reader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit Reader(FeedBuf& feed) : feed_(feed) {}

  bool null() override { return scalar(true); }
  bool boolean(bool) override { return scalar(false); }
  bool number_integer(number_integer_t) override { return scalar(false); }
  bool number_unsigned(number_unsigned_t) override { return scalar(false); }
  bool number_float(number_float_t, const string_t&) override { return scalar(false); }
  bool binary(binary_t&) override { return scalar(false); }
  bool string(string_t& val) override {
    if (depth_ == 0) return typeError();
    if (depth_ != 1) return true;
    switch (std::exchange(field_, Field::kNone)) {
      case Field::kName:
        body.name = val;
        break;
      case Field::kFile:
        body.file = val;
        break;
      case Field::kIcon:
        body.icon = val;
        break;
      case Field::kEmoji:
        body.emoji = val;
        break;
      case Field::kColor:
        body.color = val;
        break;
      case Field::kData: {
        auto diverted = feed_.takeDiverted();
        body.hasData = diverted && **diverted;
        break;
      }
      case Field::kNone:
        break;
    }
    return true;
  }
  bool start_object(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  bool key(string_t& val) override {
    if (depth_ != 1) return true;
    field_ = fieldOf(val);
    if (field_ == Field::kData) feed_.arm();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    bad_ = true;
    return false;
  }

  AddBody body;
  bool bad() const { return bad_; }

 private:
  bool typeError() {
    bad_ = true;
    return false;
  }
  // A null leaves a member as it was; any other scalar is wrong for a known member.
  bool scalar(bool isNull) {
    if (depth_ == 0) return isNull || typeError();
    if (depth_ == 1 && std::exchange(field_, Field::kNone) != Field::kNone && !isNull) return typeError();
    return true;
  }
  bool open(bool object) {
    if (depth_ == 0 && !object) return typeError();
    if (depth_ == 1 && std::exchange(field_, Field::kNone) != Field::kNone) return typeError();
    depth_++;
    return true;
  }
  bool close() {
    depth_--;
    return true;
  }

  FeedBuf& feed_;
  int depth_ = 0;
  Field field_ = Field::kNone;
  bool bad_ = false;
};

}  // namespace

Result<AddBody> readAddBody(const ByteSource& source, const std::filesystem::path& dataFile) {
  FeedBuf feed(source, dataFile);
  std::istream in(&feed);
  Reader reader(feed);
  bool ok = nlohmann::json::sax_parse(in, &reader, nlohmann::json::input_format_t::json, true);
  if (feed.error()) return fail(*feed.error());
  if (!ok || reader.bad() || feed.badJson()) return fail("bad request");
  return std::move(reader.body);
}

}  // namespace velmora::apps
