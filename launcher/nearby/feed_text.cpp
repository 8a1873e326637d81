/*
 * Reads peer messages for two purposes: a log line and the sender's greeting. The log path parses
 * the whole message as JSON into typed fields, and a failed decode becomes part of the summary.
 * The greeting path matches patterns on the raw text instead, so it also works on a prefix that is
 * cut off too early to parse.
 */
#include "launcher/nearby/feed_text.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include "base/format.h"
#include "base/json.h"

namespace velmora::nearby {
namespace {

bool isFeedId(std::string_view s) {
  static const RE2 re("x[0-9a-f]{20}");
  return RE2::FullMatch(s, re);
}

// Go's decoder into typed fields: a member of the wrong type fails the whole decode.
struct Fields {
  std::string t, from;
  int64_t r = 0;
  size_t posts = 0, acts = 0, profs = 0, envs = 0;
};

// Returns the error text, so nullopt means success. A bare JSON null succeeds with the defaults,
// as do missing or null members.
std::optional<std::string> decodeFields(std::string_view message, Fields& f) {
  auto j = parseJson(message);
  if (!j) return j.error().message();
  if (j->is_null()) return std::nullopt;
  if (!j->is_object()) return std::string("not a JSON object");
  auto str = [&](std::string_view key, std::string& out) -> bool {
    const Json* m = findMember(*j, key);
    if (m == nullptr || m->is_null()) return true;
    if (!m->is_string()) return false;
    out = m->get<std::string>();
    return true;
  };
  auto count = [&](std::string_view key, size_t& out) -> bool {
    const Json* m = findMember(*j, key);
    if (m == nullptr || m->is_null()) return true;
    if (!m->is_array()) return false;
    out = m->size();
    return true;
  };
  const Json* r = findMember(*j, "r");
  // The chain stops at the first wrong type and may leave f partly filled; feedSummary then uses
  // only the error.
  bool ok = str("t", f.t) && str("from", f.from) && count("posts", f.posts) && count("acts", f.acts) &&
            count("profs", f.profs) && count("envs", f.envs);
  if (ok && r != nullptr && !r->is_null()) {
    // A fraction such as 1.5 fails the decode instead of being rounded.
    if (r->is_number_integer()) {
      f.r = r->get<int64_t>();
    } else {
      ok = false;
    }
  }
  if (!ok) return std::string("member of the wrong type");
  return std::nullopt;
}

}  // namespace

std::string feedSummary(std::string_view message) {
  Fields f;
  if (auto err = decodeFields(message, f)) return fmt::format("unparsable {} B ({})", message.size(), *err);
  if (f.t == "hi") return fmt::format("hi from {} r={} ({} B)", logSafe(f.from), f.r, message.size());
  if (f.t == "items") {
    return fmt::format("items posts={} acts={} profs={} envs={} ({} B)", f.posts, f.acts, f.profs, f.envs,
                       message.size());
  }
  return fmt::format("t={} ({} B)", quote(f.t), message.size());
}

std::optional<Greeting> parseGreeting(std::string_view text) {
  static const RE2 hi(R"re("t"\s*:\s*"hi")re");
  static const RE2 from(R"re("from"\s*:\s*"(x[0-9a-f]{20})")re");
  // Excluding braces keeps the search inside prof and before any nested object. No closing quote
  // is needed, so a name over 48 characters, or one cut by the scan limit, yields its beginning.
  static const RE2 prof(R"re("prof"\s*:\s*\{[^{}]*?"name"\s*:\s*"([^"\\]{1,48})")re");
  text = text.substr(0, kGreetingScan);
  // Most messages are no greeting: a plain search rules them out before the patterns run.
  if (text.find("\"hi\"") == std::string_view::npos) return std::nullopt;
  Greeting g;
  if (!RE2::PartialMatch(text, hi) || !RE2::PartialMatch(text, from, &g.from)) return std::nullopt;
  std::string name;
  if (RE2::PartialMatch(text, prof, &name) && !isPlaceholderName(name)) g.name = std::move(name);
  return g;
}

bool isPlaceholderName(std::string_view name) {
  static const RE2 re("BT-[0-9A-F]{4}");
  return RE2::FullMatch(name, re);
}

// The whole text has to match, so an id followed by a line break is quoted.
std::string logSafe(std::string_view peerText) {
  return isFeedId(peerText) ? std::string(peerText) : quote(peerText);
}

}  // namespace velmora::nearby
