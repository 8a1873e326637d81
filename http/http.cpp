// The parts of the HTTP layer that need no server library: headers, queries, bodies,
// routing.
#include "http/http.h"

#include <algorithm>

#include "base/strings.h"
#include "base/url.h"
#include "http/reply.h"

namespace velmora::http {

// Scans in order and returns a copy, so the result stays valid when the fields change. An empty
// value and a missing field look alike here; has() tells them apart.
std::string Headers::get(std::string_view name) const {
  for (const auto& [n, v] : fields_) {
    if (equalFoldAscii(n, name)) return v;
  }
  return {};
}

bool Headers::has(std::string_view name) const {
  for (const auto& f : fields_) {
    if (equalFoldAscii(f.first, name)) return true;
  }
  return false;
}

void Headers::set(std::string name, std::string value) {
  // Must come before the move, which would leave name empty. The new field goes to the end, not to
  // the place of the old one.
  remove(name);
  fields_.emplace_back(std::move(name), std::move(value));
}

// Keeps fields of the same name, so repeated ones are sent side by side while get() still finds
// the first.
void Headers::add(std::string name, std::string value) {
  fields_.emplace_back(std::move(name), std::move(value));
}

void Headers::remove(std::string_view name) {
  std::erase_if(fields_, [&](const auto& f) { return equalFoldAscii(f.first, name); });
}

namespace {

// A plus sign counts as an escape because it stands for a blank in a query.
bool hasEscapes(std::string_view s) { return s.find_first_of("%+") != std::string_view::npos; }

// Calls visit(value) for each "name=value" pair of the query whose name matches, until it
// returns true. Pairs that do not unescape are skipped, like Go's url.ParseQuery. Every file
// request asks for several values, so text with nothing escaped is taken as it stands.
template <class Visit>
void forEachQueryValue(std::string_view query, std::string_view name, Visit visit) {
  // The bound includes query.size() because a trailing "&" leaves start there; the last pair sets
  // start one past the size and ends the loop.
  for (size_t start = 0; start <= query.size();) {
    size_t end = std::min(query.find('&', start), query.size());
    std::string_view pair = query.substr(start, end - start);
    start = end + 1;
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string_view rawKey = pair.substr(0, eq);
    // The raw comparison saves a copy; an escaped key must be decoded first, so %61=x matches the
    // name a.
    if (!hasEscapes(rawKey)) {
      if (rawKey != name) continue;
    } else if (auto key = queryUnescape(rawKey); !key || *key != name) {
      continue;
    }
    // A pair without "=" has an empty value. Adding 1 to npos would wrap to 0 and return the name
    // as its own value.
    std::string_view rawValue = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    auto value = hasEscapes(rawValue) ? queryUnescape(rawValue) : Result<std::string>(std::string(rawValue));
    if (value && visit(*value)) return;
  }
}

}  // namespace

std::string Request::queryValue(std::string_view name) const {
  std::string out;
  forEachQueryValue(query, name, [&](const std::string& v) {
    out = v;
    return true;
  });
  return out;
}

bool Request::hasQuery(std::string_view name) const {
  bool found = false;
  // The assignment yields true, which also stops the search at the first match.
  forEachQueryValue(query, name, [&](const std::string&) { return found = true; });
  return found;
}

Result<size_t> Request::readSome(char* buf, size_t max) {
  // A zero-byte request returns 0 just like the end of the body, so callers must pass a positive
  // max to tell them apart.
  if (body == nullptr || max == 0) return size_t{0};
  return body->read(buf, max);
}

Result<std::string> readBody(Request& request, uint64_t limit) {
  // Refuses a declared length before reading anything; a chunked body has none and is caught by
  // the running total below.
  if (request.contentLength && *request.contentLength > limit) {
    return fail("request body too large", ErrorKind::kInvalid);
  }
  std::string out;
  char buf[64 * 1024];
  for (;;) {
    auto n = request.readSome(buf, sizeof buf);
    if (!n) return fail(n.error());
    if (*n == 0) return out;
    // Checked before appending, so out never grows past limit; a body of exactly limit bytes is
    // accepted.
    if (out.size() + *n > limit) return fail("request body too large", ErrorKind::kInvalid);
    out.append(buf, *n);
  }
}

// Registering a path again replaces its handler.
void Router::handle(std::string path, Handler handler) { routes_[std::move(path)] = std::move(handler); }

bool Router::has(std::string_view path) const { return routes_.contains(std::string(path)); }

void Router::operator()(Request& request, ResponseWriter& w) const {
  auto it = routes_.find(request.path);
  if (it == routes_.end()) return notFound(w);
  it->second(request, w);
}

std::optional<std::pair<std::string, std::string>> splitHostPort(std::string_view hp) {
  if (!hp.empty() && hp.front() == '[') {
    size_t close = hp.find(']');
    // Also rejects "[::1]", where nothing follows the bracket.
    if (close == std::string_view::npos || close + 1 >= hp.size() || hp[close + 1] != ':')
      return std::nullopt;
    std::string_view port = hp.substr(close + 2);
    if (port.find_first_of("[]:") != std::string_view::npos) return std::nullopt;
    return std::pair{std::string(hp.substr(1, close - 1)), std::string(port)};
  }
  size_t colon = hp.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = hp.substr(0, colon);
  // An IPv6 address needs brackets: in "::1:80" the last colon leaves the host "::1", whose own
  // colons make it ambiguous.
  if (host.find_first_of("[]:") != std::string_view::npos) return std::nullopt;
  std::string_view port = hp.substr(colon + 1);
  if (port.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  return std::pair{std::string(host), std::string(port)};
}

}  // namespace velmora::http
