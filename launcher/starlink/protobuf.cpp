/*
 * Walks protocol-buffer bytes without a schema or copies: pbFields() reads each key with
 * readVarint(), works out the value's length from the wire type and passes the visitor a view into
 * the caller's buffer.
 */
#include "launcher/starlink/protobuf.h"

namespace velmora::starlink {

std::optional<std::pair<uint64_t, size_t>> readVarint(std::string_view bytes) {
  uint64_t v = 0;
  for (size_t i = 0; i < bytes.size() && i < 10; i++) {
    auto b = static_cast<uint8_t>(bytes[i]);
    // The tenth byte is shifted by 63, so only its lowest bit fits.
    if (i == 9 && b > 1) return std::nullopt;  // more than 64 bits
    // Low groups come first: AC 02 gives 44 + (2 << 7) = 300.
    v |= uint64_t(b & 0x7f) << (7 * i);
    if ((b & 0x80) == 0) return std::pair{v, i + 1};
  }
  return std::nullopt;
}

bool pbFields(std::string_view data, const FieldVisitor& visit) {
  while (!data.empty()) {
    auto key = readVarint(data);
    if (!key) return false;
    data.remove_prefix(key->second);
    uint64_t field = key->first >> 3;
    int wire = static_cast<int>(key->first & 7);
    size_t len = 0;
    switch (wire) {
      case kWireVarint: {
        auto v = readVarint(data);
        if (!v) return false;
        len = v->second;
        break;
      }
      case kWireFixed64:
        len = 8;
        break;
      case kWireFixed32:
        len = 4;
        break;
      case kWireBytes: {
        auto n = readVarint(data);
        // Comparing with the bytes left, rather than adding, keeps a huge length from wrapping
        // round.
        if (!n || n->first > data.size() - n->second) return false;
        data.remove_prefix(n->second);
        len = static_cast<size_t>(n->first);
        break;
      }
      default:
        return false;
    }
    if (len > data.size()) return false;
    visit(field, wire, data.substr(0, len));
    data.remove_prefix(len);
  }
  return true;
}

}  // namespace velmora::starlink
