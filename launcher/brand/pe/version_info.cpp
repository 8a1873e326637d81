#include "launcher/brand/pe/version_info.h"

#include <fmt/format.h>

#include <charconv>

#include "base/coding.h"
#include "base/utf16.h"
#include "launcher/brand/pe/align.h"

namespace velmora::brand::pe {
namespace {

constexpr size_t kNodeHeader = 6;
// A node starts with its length, its value's length and its type, each 16-bit.
constexpr size_t kNodeLength = 0;
constexpr size_t kNodeValueLength = 2;
constexpr size_t kNodeType = 4;
constexpr int kMaxDepth = 8;  // the format uses four levels
constexpr uint16_t kUnicodeCodePage = 0x04B0;
const std::u16string kStringFileInfo = u"StringFileInfo";

tl::unexpected<Error> invalid(std::string text) {
  return fail("version resource: " + text, ErrorKind::kInvalid);
}

// Offsets are relative to the blob, which starts 4-aligned, so alignment is on the offset.
Result<VersionNode> decodeNode(std::string_view b, size_t at, size_t limit, int depth) {
  if (depth > kMaxDepth) return invalid("nested too deep");
  if (at + kNodeHeader > limit) return invalid(fmt::format("node at {} truncated", at));
  const size_t length = getLE16(b, at + kNodeLength);
  const size_t valueLength = getLE16(b, at + kNodeValueLength);
  VersionNode node;
  node.type = getLE16(b, at + kNodeType);
  if (length < kNodeHeader || at + length > limit)
    return invalid(fmt::format("node at {} has length {}", at, length));
  const size_t end = at + length;
  size_t p = at + kNodeHeader;
  for (;; p += 2) {
    if (p + 2 > end) return invalid(fmt::format("key at {} not terminated", at));
    const char16_t c = static_cast<char16_t>(getLE16(b, p));
    if (c == 0) break;
    node.key += c;
  }
  p = alignUp(p + 2, 4);
  const size_t valueBytes = node.type == 1 ? valueLength * 2 : valueLength;
  // Some compilers count a text value in bytes rather than characters; stay in the node.
  const size_t take = p >= end ? 0 : std::min(valueBytes, end - p);
  if (take > 0) node.value = std::string(b.substr(p, take));
  p = alignUp(p + take, 4);
  // Trailing zero padding inside a node ends its children.
  while (p + 2 <= end && getLE16(b, p) != 0) {
    auto child = decodeNode(b, p, end, depth + 1);
    if (!child) return tl::unexpected(child.error());
    p = alignUp(p + getLE16(b, p), 4);
    node.children.push_back(std::move(*child));
  }
  return node;
}

void encodeNode(const VersionNode& node, std::string& out) {
  padTo(out, 4);
  const size_t at = out.size();
  putLE16(out, 0);
  const bool text = node.type == 1;
  putLE16(out, static_cast<uint16_t>(text ? node.value.size() / 2 : node.value.size()));
  putLE16(out, node.type);
  for (char16_t c : node.key) putLE16(out, c);
  putLE16(out, 0);
  if (!node.value.empty()) {
    padTo(out, 4);
    out += node.value;
  }
  for (const auto& child : node.children) encodeNode(child, out);
  setLE16(out, at, static_cast<uint16_t>(out.size() - at));
}

std::optional<uint16_t> tableLanguage(const VersionNode& table) {
  if (table.key.size() != 8) return std::nullopt;
  const std::string hex = utf16ToUtf8(table.key.substr(0, 4));
  uint16_t lang = 0;
  auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), lang, 16);
  if (ec != std::errc() || end != hex.data() + hex.size()) return std::nullopt;
  return lang;
}

std::string textValue(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) putLE16(out, c);
  putLE16(out, 0);
  return out;
}

}  // namespace

Result<VersionInfo> VersionInfo::decode(std::string_view blob) {
  auto root = decodeNode(blob, 0, blob.size(), 0);
  if (!root) return tl::unexpected(root.error());
  if (root->key != u"VS_VERSION_INFO") return invalid("root key is not VS_VERSION_INFO");
  VersionInfo info;
  info.root_ = std::move(*root);
  return info;
}

std::string VersionInfo::encode() const {
  std::string out;
  encodeNode(root_, out);
  return out;
}

VersionNode* VersionInfo::stringFileInfo() {
  for (auto& child : root_.children) {
    if (child.key == kStringFileInfo) return &child;
  }
  return nullptr;
}

std::vector<uint16_t> VersionInfo::stringLanguages() const {
  std::vector<uint16_t> langs;
  for (const auto& child : root_.children) {
    if (child.key != kStringFileInfo) continue;
    for (const auto& table : child.children) {
      if (auto lang = tableLanguage(table)) langs.push_back(*lang);
    }
  }
  return langs;
}

void VersionInfo::setString(uint16_t lang, std::u16string_view key, std::u16string_view value) {
  VersionNode* info = stringFileInfo();
  if (info == nullptr) {
    // Before VarFileInfo, where resource compilers put it.
    root_.children.insert(root_.children.begin(), VersionNode{kStringFileInfo, 1, {}, {}});
    info = &root_.children.front();
  }
  bool found = false;
  for (auto& table : info->children) {
    if (tableLanguage(table) != lang) continue;
    found = true;
    bool set = false;
    for (auto& s : table.children) {
      if (s.key == key) s.value = textValue(value), s.type = 1, set = true;
    }
    if (!set) table.children.push_back(VersionNode{std::u16string(key), 1, textValue(value), {}});
  }
  if (!found) {
    VersionNode table{utf8ToUtf16(fmt::format("{:04X}{:04X}", lang, kUnicodeCodePage)), 1, {}, {}};
    table.children.push_back(VersionNode{std::u16string(key), 1, textValue(value), {}});
    info->children.push_back(std::move(table));
  }
}

std::optional<std::u16string> VersionInfo::string(uint16_t lang, std::u16string_view key) const {
  for (const auto& child : root_.children) {
    if (child.key != kStringFileInfo) continue;
    for (const auto& table : child.children) {
      if (tableLanguage(table) != lang) continue;
      for (const auto& s : table.children) {
        if (s.key != key) continue;
        std::u16string text;
        for (size_t i = 0; i + 1 < s.value.size(); i += 2) {
          const auto c = static_cast<char16_t>(getLE16(s.value, i));
          if (c == 0) break;
          text += c;
        }
        return text;
      }
    }
  }
  return std::nullopt;
}

}  // namespace velmora::brand::pe
