/*
 * Converts the table of known devices to and from a JSON array in a file. Loading keys each entry
 * by its address in upper case, while the entry keeps the address as written; saving goes back to
 * the stored spelling and sorts by it. A file that cannot be read or parsed gives an empty table,
 * not an error.
 */
#include "launcher/nearby/known_store.h"

#include "base/file.h"
#include "base/json.h"
#include "platform/atomic_write.h"

namespace velmora::nearby {
namespace {

constexpr uint64_t kMaxKnownFile = 16u << 20;

}  // namespace

KnownDevices parseKnown(std::string_view text) {
  KnownDevices out;
  auto j = parseJson(text);
  if (!j || !j->is_array()) return out;
  for (const Json& e : *j) {
    // One element that is not an object discards the whole table, entries already parsed included,
    // whereas an object without an address is only skipped.
    if (!e.is_object()) return {};
    BtKnown k;
    k.addr = memberString(e, "addr");
    k.name = memberString(e, "name");
    k.feedId = memberString(e, "feedId");
    k.lanKey = memberString(e, "lanKey");
    if (const Json* last = findMember(e, "last"); last != nullptr && last->is_number_integer())
      k.last = last->get<int64_t>();
    if (k.addr.empty()) continue;
    std::string key = k.addr;
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Addresses that differ only in case share a key, so the last one in the file wins.
    out[key] = std::move(k);
  }
  return out;
}

std::string encodeKnown(const KnownDevices& known) {
  std::map<std::string, const BtKnown*> byAddr;  // byte order of "addr" as stored
  for (const auto& [key, k] : known) byAddr.emplace(k.addr, &k);
  OrderedJson arr = OrderedJson::array();
  for (const auto& [addr, k] : byAddr) {
    OrderedJson e;
    e["addr"] = k->addr;
    setIfNotEmpty(e, "name", k->name);
    setIfNotEmpty(e, "feedId", k->feedId);
    setIfNotEmpty(e, "lanKey", k->lanKey);
    e["last"] = k->last;
    arr.push_back(std::move(e));
  }
  return encodeJson(arr, 1);
}

KnownDevices loadKnown(const std::filesystem::path& path) {
  auto text = readFile(path, kMaxKnownFile);
  return text ? parseKnown(*text) : KnownDevices{};
}

Status saveKnown(const std::filesystem::path& path, const KnownDevices& known) {
  auto written = writeFileAtomic(
      path, encodeKnown(known),
      AtomicWrite{.mode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write});
  if (!written) return fail(written.error());
  return {};
}

}  // namespace velmora::nearby
