/*
 * Turns HTTP requests into calls on one shared Apps and its results into JSON. Update, delete and
 * order decode their bodies leniently and leave it to Apps to judge what is missing. Adding
 * streams the body into a temporary file, hands that file to Apps::Add and removes what remains of
 * it on every return. The book status handler is built apart but applies the same guard.
 */
#include "launcher/apps/apps_routes.h"

#include "base/crypto.h"
#include "base/file.h"
#include "base/json.h"
#include "base/path.h"
#include "http/reply.h"
#include "launcher/apps/add_body.h"
#include "launcher/apps/books.h"
#include "launcher/services/guards.h"

namespace velmora::apps {
namespace fs = std::filesystem;
namespace {

// A file removed when the request is done, whatever became of it.
struct TempFile {
  fs::path path;
  // The error code overload keeps the destructor from throwing; a file that Add has already moved
  // away is no error here.
  ~TempFile() {
    std::error_code ec;
    fs::remove(path, ec);
  }
};

void replyError(http::ResponseWriter& w, const Error& e) {
  http::replyJson(w, OrderedJson{{"ok", false}, {"error", e.message()}}, 409);
}

void replyOk(http::ResponseWriter& w) { http::replyJson(w, OrderedJson{{"ok", true}}); }

void replyStatus(http::ResponseWriter& w, const Status& s) {
  if (s) return replyOk(w);
  replyError(w, s.error());
}

// The posted JSON; these routes go on with nothing when it does not decode.
Json postedJson(http::Request& r, uint64_t limit) {
  auto body = http::readBody(r, limit);
  if (!body) return Json::object();
  // Valid JSON that is not an object counts as nothing too: "[1,2]" sent to order gives no IDs and
  // still succeeds, while delete finds no ID and answers "not found".
  auto doc = parseJson(*body);
  return doc && doc->is_object() ? *doc : Json::object();
}

// A member of the wrong type counts as absent, so Update leaves that value alone; an empty string
// is present and can clear it.
std::optional<std::string> optionalText(const Json& obj, std::string_view key) {
  const Json* m = findMember(obj, key);
  if (m == nullptr || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

using Route = std::function<void(http::Request&, http::ResponseWriter&)>;

// The guard runs before the method check, so a caller it turns away gets the guard's answer
// whatever the method.
http::Handler guarded(Route route, bool postOnly) {
  return [route = std::move(route), postOnly](http::Request& r, http::ResponseWriter& w) {
    if (!services::nearbyGuard(r, w)) return;
    if (postOnly && r.method != "POST") return http::postOnly(w);
    route(r, w);
  };
}

void addApp(Apps& apps, http::Request& r, http::ResponseWriter& w) {
  auto deadline = [] { return std::chrono::steady_clock::now() + kAddDeadline; };
  w.setReadDeadline(deadline());
  w.setWriteDeadline(deadline());
  std::error_code ec;
  // The mode is set only on a folder created here; an existing one keeps its own. An error of
  // either call ends up in ec.
  if (fs::create_directories(apps.Dir(), ec)) fs::permissions(apps.Dir(), kFolderMode, ec);
  if (ec) return replyError(w, fsError("mkdir " + pathToUtf8(apps.Dir()), ec));
  // The file lies in the apps folder, where Apps::sweep finds it at the next start should the
  // process end before the destructor runs.
  TempFile upload{apps.Dir() / (".upload-" + crypto::randomHex(8) + ".part")};
  // Past the limit the body reads as cut off, which makes it a bad request.
  uint64_t left = kAddBodyLimit;
  // A failed read returns 0 just as the end does, so readAddBody sees a shortened body either way.
  // The budget shrinks by what was really read, not by what was asked for.
  auto source = [&](char* buf, size_t max) -> size_t {
    auto n = r.readSome(buf, static_cast<size_t>(std::min<uint64_t>(max, left)));
    if (!n) return 0;
    left -= *n;
    return *n;
  };
  auto body = readAddBody(source, upload.path);
  if (!body) return replyError(w, body.error());
  if (!body->hasData) return replyError(w, Error("empty file"));
  auto app = apps.Add(body->name, body->file, upload.path, body->icon, body->emoji, body->color);
  // The install may have used most of the time: the answer gets its own, so an installed
  // app is never reported as failed.
  w.setWriteDeadline(deadline());
  if (!app) return replyError(w, app.error());
  http::replyJson(w, OrderedJson{{"ok", true}, {"app", appJson(*app)}});
}

void updateApp(Apps& apps, http::Request& r, http::ResponseWriter& w) {
  Json doc = postedJson(r, kUpdateBodyLimit);
  TileChange change{optionalText(doc, "name"), optionalText(doc, "icon"), optionalText(doc, "emoji"),
                    optionalText(doc, "color")};
  replyStatus(w, apps.Update(memberString(doc, "id"), change));
}

void orderApps(Apps& apps, http::Request& r, http::ResponseWriter& w) {
  Json doc = postedJson(r, kOrderBodyLimit);
  std::vector<std::string> ids;
  if (const Json* list = findMember(doc, "ids"); list != nullptr && list->is_array()) {
    // A non-string becomes "", which matches no app, since an ID has 12 digits.
    for (const auto& id : *list) ids.push_back(id.is_string() ? id.get<std::string>() : std::string());
  }
  replyStatus(w, apps.Order(ids));
}

}  // namespace

// The handlers hold shared copies, so the Apps lives as long as a route can use it. The origin is
// asked for on each request because it can change after mounting.
void registerApps(http::Router& router, std::shared_ptr<Apps> apps, std::function<std::string()> origin) {
  router.handle("/apps/list",
                guarded(
                    [apps, origin](http::Request&, http::ResponseWriter& w) {
                      // Starting from an explicit array makes an empty list read as [] rather than
                      // null.
                      OrderedJson list = OrderedJson::array();
                      for (const auto& a : apps->List()) list.push_back(appJson(a));
                      http::replyJson(w, OrderedJson{{"ok", true}, {"origin", origin()}, {"apps", list}});
                    },
                    false));
  router.handle("/apps/add",
                guarded([apps](http::Request& r, http::ResponseWriter& w) { addApp(*apps, r, w); }, true));
  router.handle("/apps/update",
                guarded([apps](http::Request& r, http::ResponseWriter& w) { updateApp(*apps, r, w); }, true));
  router.handle("/apps/delete",
                guarded(
                    [apps](http::Request& r, http::ResponseWriter& w) {
                      replyStatus(w, apps->Delete(memberString(postedJson(r, kDeleteBodyLimit), "id")));
                    },
                    true));
  router.handle("/apps/order",
                guarded([apps](http::Request& r, http::ResponseWriter& w) { orderApps(*apps, r, w); }, true));
}

http::Handler booksStatusHandler(std::shared_ptr<Apps> apps, std::function<std::string()> origin) {
  return [apps, origin](http::Request& r, http::ResponseWriter& w) {
    if (!services::nearbyGuard(r, w)) return;
    w.header().set("Content-Type", "application/json");
    (void)w.write(booksStatusBody(apps->BooksDir(), origin()));
  };
}

}  // namespace velmora::apps
