/*
 * Serves one library over HTTP under its Prefix. A request passes a guard, then its handler calls
 * Media or the edits behind it and answers, mostly in JSON; a failure that carries a message gives
 * 409. Lists and changes go through nearbyGuard(), while files and stored thumbnails need the
 * library's token in "t", which a page gets from the list answer. The folders and pick handlers
 * report the folders as they stand afterwards, even when the change failed.
 */
#include "launcher/media/media_routes.h"

#include "base/crypto.h"
#include "base/file.h"
#include "base/path.h"
#include "http/file_response.h"
#include "http/reply.h"
#include "launcher/services/guards.h"
#include "platform/file_info.h"
#include "platform/folder_picker.h"
#include "platform/send_file.h"

namespace velmora::media {
namespace fs = std::filesystem;
using http::Request;
using http::ResponseWriter;
using services::loopbackHost;
using services::nearbyGuard;

namespace {

// Each Firefox installation gives an extension its own host after this scheme, so origins are
// matched by prefix.
constexpr std::string_view kExtOrigin = "moz-extension://";
// Art and thumbnails are pictures from outside; none of them may run a script here.
constexpr const char* kPictureCsp = "default-src 'none'; sandbox";

// The JSON body through limit; an object, or an empty one when it is none.
Json jsonBody(Request& r, uint64_t limit, bool* ok = nullptr) {
  // A body past the limit, broken JSON and a plain array all end as an empty object, whose members
  // read as missing. ok tells the difference to callers that need it.
  auto body = readBody(r, limit);
  auto doc = body ? parseJson(*body) : Result<Json>(tl::unexpected(body.error()));
  bool good = doc && doc->is_object();
  if (ok != nullptr) *ok = good;
  return good ? *doc : Json::object();
}

bool boolMember(const Json& obj, std::string_view key) {
  const Json* m = findMember(obj, key);
  return m != nullptr && m->is_boolean() && m->get<bool>();
}

void failJson(ResponseWriter& w, OrderedJson reply, const Error& e) {
  reply["ok"] = false;
  reply["error"] = e.message();
  http::replyJson(w, reply, 409);
}

void replyStatus(ResponseWriter& w, const Status& s, OrderedJson success) {
  if (!s) return failJson(w, OrderedJson::object(), s.error());
  http::replyJson(w, success);
}

void allowOrigin(const Request& r, ResponseWriter& w) {
  std::string origin = r.headers.get("Origin");
  if (origin.empty()) return;
  // Echoes whatever origin it is given, so callers must have checked it first. Vary keeps a cache
  // from handing this answer to another origin.
  w.header().set("Access-Control-Allow-Origin", origin);
  w.header().set("Vary", "Origin");
}

std::vector<std::string> stringList(const Json& obj, std::string_view key) {
  std::vector<std::string> out;
  const Json* m = findMember(obj, key);
  if (m == nullptr || !m->is_array()) return out;
  // An entry that is no string becomes "" instead of being left out, so SetRoots() refuses the
  // list rather than storing part of it.
  for (const auto& v : *m) out.push_back(v.is_string() ? v.get<std::string>() : "");
  return out;
}

class Routes {
 public:
  explicit Routes(Media& m) : m_(m) {}

  void roots(Request& r, ResponseWriter& w) {
    if (!nearbyGuard(r, w)) return;
    w.header().set("Content-Type", "application/json");
    if (r.method == "POST") {
      Json body = jsonBody(r, kRootsBodyLimit);
      auto s = m_.SetRoots(stringList(body, "roots"));
      if (!s) return failJson(w, OrderedJson::object(), s.error());
    }
    http::replyJson(w, OrderedJson{{"ok", true}, {"roots", m_.Roots()}});
  }

  void folders(Request& r, ResponseWriter& w) {
    if (!nearbyGuard(r, w)) return;
    w.header().set("Content-Type", "application/json");
    // Starts as success, so a GET, or a POST that names no change, just reports.
    Status s;
    if (r.method == "POST") {
      Json body = jsonBody(r, kFoldersBodyLimit);
      std::string remove = memberString(body, "remove");
      if (boolMember(body, "reset")) {
        s = m_.ResetRoots();
      } else if (!remove.empty()) {
        s = m_.removeRoot(remove);
      }
    }
    OrderedJson report = m_.folderState();
    if (!s) return failJson(w, std::move(report), s.error());
    http::replyJson(w, report);
  }

  void pick(Request& r, ResponseWriter& w) {
    if (!nearbyGuard(r, w)) return;
    if (r.method != "POST") return w.writeHeader(405);
    w.header().set("Content-Type", "application/json");
    // The dialog may stay open for minutes; its answer must still get through.
    w.setWriteDeadline(std::nullopt);
    bool add = boolMember(jsonBody(r, kPickBodyLimit), "add");
    std::string start = pathToUtf8(m_.defaultFolder());
    if (auto user = m_.userRoots(); !user.empty()) {
      std::error_code ec;
      // The dialog opens in the first user root, or in the default folder when that root is
      // missing, as on an unplugged drive.
      if (fs::is_directory(utf8Path(user.front()), ec)) start = user.front();
    }
    Result<std::string> picked =
        m_.env().picker != nullptr ? m_.env().picker->pick(m_.config().pickerTitle, start)
                                   : Result<std::string>(tl::unexpected(Error("folder dialog unavailable")));
    if (!picked) {
      OrderedJson report = m_.folderState();
      // Closing the dialog is no failure: the report keeps its ok and gains a mark.
      if (picked.error().is(platform::kPickCancelled)) {
        report["cancelled"] = true;
        return http::replyJson(w, report);
      }
      return failJson(w, std::move(report), picked.error());
    }
    Status s = m_.applyPick(*picked, add);
    OrderedJson report = m_.folderState();
    if (!s) return failJson(w, std::move(report), s.error());
    http::replyJson(w, report);
  }

  void list(Request& r, ResponseWriter& w) {
    if (!nearbyGuard(r, w)) return;
    w.setWriteDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(60));
    w.header().set("Content-Type", "application/json");
    w.header().set("Cache-Control", "no-store");
    auto items = m_.ListCached(r.queryValue("fresh") == "1");
    // An empty library is sent as null, not as an empty array, so readers of the list must accept
    // null.
    OrderedJson list = items.empty() ? OrderedJson(nullptr) : OrderedJson::array();
    for (const auto& item : items) list.push_back(item.toJson());
    std::string body = encodeJson(
        OrderedJson{{"token", m_.Token()}, {"roots", m_.Roots()}, {"items", std::move(list)}}, 0, true);
    if (http::acceptsGzip(r)) {
      (void)http::writeGzip(w, body, 1);
    } else {
      (void)w.write(body);
    }
  }

  void file(Request& r, ResponseWriter& w) {
    std::string origin = r.headers.get("Origin");
    bool methodOk = r.method == "GET" || r.method == "HEAD";
    // A missing Origin is accepted, as browsers send none for plain image and video loads; the
    // token then has to vouch for the request. Each failed check gives the same answer, which does
    // not tell which one failed.
    if (!loopbackHost(r.host) || (!origin.empty() && !origin.starts_with(kExtOrigin)) || !methodOk ||
        !crypto::equalConstantTime(r.queryValue("t"), m_.Token())) {
      return http::forbidden(w);
    }
    auto item = m_.openItem(r.queryValue("id"));
    if (!item) return http::notFound(w);
    const fs::path& path = item->path;
    platform::FileReader& f = *item->file;
    if (m_.config().Tags && r.queryValue("art") == "1") return art(r, w, path, f);
    const std::string& kind = m_.config().Kind;
    if (kind == "book") {
      w.header().set("Content-Security-Policy", "default-src 'none'; frame-ancestors 'self'");
      w.header().set("Content-Disposition", "inline");
    } else if (kind == "image") {
      // Picture formats such as SVG can carry script; the sandbox stops it, while inline styles
      // stay allowed for drawing.
      w.header().set("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; sandbox");
    }
    allowOrigin(r, w);
    w.header().set("Content-Type", m_.kind(pathToUtf8(path)).mime);
    w.header().set("Cache-Control", "private, max-age=3600");
    w.header().set("X-Content-Type-Options", "nosniff");
    // Playing a long video can keep one answer open for hours, which a deadline would cut off.
    w.setWriteDeadline(std::nullopt);
    http::serveContent(r, w, pathToUtf8(path.filename()), f);
  }

  void art(Request& r, ResponseWriter& w, const fs::path& path, platform::FileReader& f) {
    platform::FileInfo info;
    info.regular = true;
    info.size = f.size();
    info.mtimeNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(f.modTime().time_since_epoch()).count();
    auto t = m_.tags(path, info);
    // Offset and length come from the file's tags and may point past its end. The min() keeps the
    // unsigned subtraction from wrapping: with 100 bytes and an offset of 120 it leaves 0, so any
    // positive length is refused; an offset of 90 leaves 10, so 11 is refused.
    if (!t || t->ArtLen <= 0 || t->ArtOff < 0 ||
        static_cast<uint64_t>(t->ArtLen) >
            f.size() - std::min<uint64_t>(f.size(), static_cast<uint64_t>(t->ArtOff))) {
      return http::notFound(w);
    }
    w.header().set("Content-Type", t->ArtMime);
    w.header().set("Cache-Control", "private, max-age=3600");
    w.header().set("X-Content-Type-Options", "nosniff");
    w.header().set("Content-Security-Policy", kPictureCsp);
    w.header().set("Content-Length", std::to_string(t->ArtLen));
    w.setWriteDeadline(std::nullopt);
    w.writeHeader(200);
    if (r.method == "HEAD") return;
    (void)w.writeFile(f, static_cast<uint64_t>(t->ArtOff), static_cast<uint64_t>(t->ArtLen));
  }

  void open(Request& r, ResponseWriter& w) {
    if (!nearbyGuard(r, w)) return;
    if (r.method != "POST") return http::postOnly(w);
    Json body = jsonBody(r, kOpenBodyLimit);
    w.header().set("Content-Type", "application/json");
    auto path = m_.Resolve(memberString(body, "id"));
    if (!path) return failJson(w, OrderedJson::object(), path.error());
    Status s = m_.env().open ? m_.env().open(*path) : Status(tl::unexpected(Error("unsupported")));
    replyStatus(w, s, OrderedJson{{"ok", true}});
  }

  void edit(Request& r, ResponseWriter& w) {
    if (!nearbyGuard(r, w)) return;
    if (r.method != "POST") return http::postOnly(w);
    bool ok = false;
    Json body = jsonBody(r, kEditBodyLimit, &ok);
    if (!ok) return http::badRequest(w);
    auto key = m_.keyPath(memberString(body, "id"));
    if (!key) return http::notFound(w);
    m_.invalidate();
    if (boolMember(body, "reset")) {
      Status s = m_.Edits()->Reset(*key);
      return replyStatus(w, s, OrderedJson{{"ok", true}, {"edit", OrderedJson::object()}});
    }
    // Both texts are replaced together, so a page that changes one has to send the other as well.
    auto e = m_.Edits()->Set(*key, memberString(body, "title"), memberString(body, "desc"));
    if (!e) return failJson(w, OrderedJson::object(), e.error());
    http::replyJson(w, OrderedJson{{"ok", true}, {"edit", e->toJson()}});
  }

  void thumb(Request& r, ResponseWriter& w) {
    // Reading takes the token, as in file(); any other method counts as a change and goes through
    // nearbyGuard().
    if (r.method == "GET" || r.method == "HEAD") return thumbGet(r, w);
    if (!nearbyGuard(r, w)) return;
    auto key = m_.keyPath(r.queryValue("id"));
    if (!key) return http::notFound(w);
    auto body = readBody(r, kThumbLimit);
    if (!body) return http::replyText(w, 413, "too large");
    m_.invalidate();
    auto e =
        m_.Edits()->SetThumb(*key, body->empty() ? std::nullopt : std::optional<std::string_view>(*body));
    if (!e) return failJson(w, OrderedJson::object(), e.error());
    http::replyJson(w, OrderedJson{{"ok", true}, {"edit", e->toJson()}});
  }

  void thumbGet(Request& r, ResponseWriter& w) {
    if (!tokenGuard(r, w, m_.Token())) return;
    auto key = m_.keyPath(r.queryValue("id"));
    if (!key) return http::notFound(w);
    auto bytes = readFile(m_.Edits()->thumbPath(*key), kThumbLimit);
    // The stored name ends in ".img" and tells no type, so the bytes decide again. A missing file
    // gives no type and ends as not found.
    std::string type = bytes ? thumbType(*bytes) : "";
    if (type.empty()) return http::notFound(w);
    w.header().set("Content-Type", type);
    w.header().set("X-Content-Type-Options", "nosniff");
    w.header().set("Content-Security-Policy", kPictureCsp);
    // Cached for a year (31536000 seconds) without asking again, so a new picture shows at once
    // only under a changed URL.
    w.header().set("Cache-Control", "private, max-age=31536000, immutable");
    w.header().set("Content-Length", std::to_string(bytes->size()));
    w.writeHeader(200);
    if (r.method != "HEAD") (void)w.write(*bytes);
  }

  void upload(Request& r, ResponseWriter& w) {
    if (!nearbyGuard(r, w)) return;
    if (r.method != "POST") return http::postOnly(w);
    w.setReadDeadline(std::nullopt);
    w.setWriteDeadline(std::nullopt);
    w.header().set("Content-Type", "application/json");
    // The body is passed on piece by piece instead of being read whole first. The lambda refers to
    // r, so it must not be kept after this call.
    auto saved =
        m_.SaveUpload(r.queryValue("name"), [&r](char* buf, size_t max) { return r.readSome(buf, max); });
    if (!saved) return failJson(w, OrderedJson::object(), saved.error());
    http::replyJson(w, OrderedJson{{"ok", true}, {"id", saved->first}, {"name", saved->second}});
  }

 private:
  Media& m_;
};

}  // namespace

bool tokenGuard(const Request& r, ResponseWriter& w, std::string_view token) {
  std::string origin = r.headers.get("Origin");
  // An empty token is refused before the comparison, as a request without "t" would otherwise
  // match it. The guard sends the refusal itself, so on false the caller just returns.
  if (!loopbackHost(r.host) || (!origin.empty() && !origin.starts_with(kExtOrigin)) || token.empty() ||
      !crypto::equalConstantTime(r.queryValue("t"), token)) {
    http::forbidden(w);
    return false;
  }
  allowOrigin(r, w);
  return true;
}

void registerMedia(http::Router& router, Media& media) {
  // Each handler holds a copy of this pointer, which keeps Routes alive. Media is only referenced
  // and must outlive the router's use of it.
  auto routes = std::make_shared<Routes>(media);
  auto on = [&](const char* suffix, void (Routes::*handler)(Request&, ResponseWriter&)) {
    router.handle(media.Prefix() + suffix,
                  [routes, handler](Request& r, ResponseWriter& w) { ((*routes).*handler)(r, w); });
  };
  on("/folders", &Routes::folders);
  on("/pick", &Routes::pick);
  on("/list", &Routes::list);
  on("/edit", &Routes::edit);
  on("/thumb", &Routes::thumb);
  // UpDir() is empty without uploads or with a relative home; the route then does not exist.
  if (!media.UpDir().empty()) on("/upload", &Routes::upload);
  on("/file", &Routes::file);
  on("/open", &Routes::open);
  on("/roots", &Routes::roots);
}

}  // namespace velmora::media
