#include "launcher/apps/add_body.h"

#include <nlohmann/json.hpp>

#include "base/crypto.h"
#include "base/strings.h"
#include "launcher/apps/file_out.h"

namespace velmora::apps {
namespace {

// Decoded in pieces of this many Base64 characters (a multiple of 4).
constexpr size_t kDecodeChunk = 4 << 20;

// Writes the Base64 text's bytes into out; false when the text is not valid Base64.
Result<bool> decodeInto(std::string_view text, FileOut& out) {
  if (text.size() % 4 != 0) return false;
  for (size_t at = 0; at < text.size(); at += kDecodeChunk) {
    std::string_view piece = text.substr(at, kDecodeChunk);
    // Padding may only close the whole text, never a piece in the middle.
    if (at + piece.size() < text.size() && piece.find('=') != std::string_view::npos) return false;
    auto bytes = crypto::base64Decode(piece);
    if (!bytes) return false;
    if (auto ok = out.write(*bytes); !ok) return fail(ok.error());
  }
  return true;
}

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
  explicit Reader(const std::filesystem::path& dataFile) : dataFile_(dataFile) {}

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
      case Field::kName: body.name = val; break;
      case Field::kFile: body.file = val; break;
      case Field::kIcon: body.icon = val; break;
      case Field::kEmoji: body.emoji = val; break;
      case Field::kColor: body.color = val; break;
      case Field::kData: return data(val);
      case Field::kNone: break;
    }
    return true;
  }
  bool start_object(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  bool key(string_t& val) override {
    if (depth_ == 1) field_ = fieldOf(val);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    bad_ = true;
    return false;
  }

  AddBody body;
  bool bad() const { return bad_; }
  const Error* writeError() const { return writeError_ ? &*writeError_ : nullptr; }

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
  bool data(const std::string& text) {
    FileOut out(dataFile_);
    Result<bool> valid = out.open().and_then([&] { return decodeInto(text, out); });
    if (valid) {
      if (auto closed = out.close(); !closed) valid = fail(closed.error());
    }
    if (!valid) {
      writeError_ = valid.error();
      return false;
    }
    std::error_code ec;
    body.hasData = *valid && std::filesystem::file_size(dataFile_, ec) > 0 && !ec;
    return true;
  }

  const std::filesystem::path& dataFile_;
  int depth_ = 0;
  Field field_ = Field::kNone;
  bool bad_ = false;
  std::optional<Error> writeError_;
};

}  // namespace

Result<AddBody> readAddBody(std::istream& in, const std::filesystem::path& dataFile) {
  Reader reader(dataFile);
  bool ok = nlohmann::json::sax_parse(in, &reader, nlohmann::json::input_format_t::json, true);
  if (const Error* e = reader.writeError()) return fail(*e);
  if (!ok || reader.bad()) return fail("bad request");
  return std::move(reader.body);
}

}  // namespace velmora::apps
