// The apps server's handler: app files below "/a/<id>/" and the book library below
// "/books/", every answer sandboxed.
#include <fmt/format.h>

#include "base/url.h"
#include "http/file_response.h"
#include "http/reply.h"
#include "launcher/apps/app_rules.h"
#include "launcher/apps/apps.h"
#include "launcher/apps/books.h"
#include "launcher/services/guards.h"
#include "platform/no_follow_open.h"

namespace velmora::apps {
namespace fs = std::filesystem;
namespace {

// The sandbox list has no allow-same-origin, so a page runs in an opaque origin and cannot reach
// cookies or storage of the server's own origin.
constexpr const char* kAppPolicy =
    "default-src 'self' 'unsafe-inline' 'unsafe-eval' data: blob:; connect-src 'self' data: blob:; "
    "form-action 'self'; base-uri 'self'; sandbox allow-scripts allow-forms allow-modals allow-popups "
    "allow-downloads allow-pointer-lock";

void redirect(http::ResponseWriter& w, const std::string& location) {
  w.header().set("Location", location);
  http::replyText(w, 302, "Found");
}

// Each segment escaped, so a stored name can neither break the header nor change the path.
std::string escapePath(std::string_view path) {
  std::string out;
  for (std::string_view seg : split(path, '/')) {
    if (!out.empty()) out.push_back('/');
    out += urlEscape(seg);
  }
  return out;
}

}  // namespace

// The host and method check comes first. The headers are set before routing, so redirects and 404
// answers carry them too; a later handler can still replace one, as the book pages do with the
// policy.
void Apps::ServeHTTP(http::Request& r, http::ResponseWriter& w) {
  if (!services::loopbackHost(r.host) || (r.method != "GET" && r.method != "HEAD")) return http::forbidden(w);
  auto& h = w.header();
  h.set("Content-Security-Policy", kAppPolicy);
  h.set("X-Content-Type-Options", "nosniff");
  h.set("Referrer-Policy", "no-referrer");
  h.set("Cross-Origin-Resource-Policy", "cross-origin");
  h.set("Cache-Control", "no-cache");
  // The path is decoded once, here, and the routes below work on the decoded text.
  auto path = pathUnescape(r.path);
  if (!path) return http::notFound(w);
  // Without the trailing slash, relative links in the index page would resolve against "/" instead
  // of "/books/".
  if (*path == "/books") return redirect(w, "/books/");
  if (path->starts_with("/books/")) {
    return serveBooks(r, w, booksDir_, std::string_view(*path).substr(7), types_);
  }
  if (path->starts_with("/a/")) return serveAppFile(r, w, std::string_view(*path).substr(3));
  http::notFound(w);
}

void Apps::serveAppFile(http::Request& r, http::ResponseWriter& w, std::string_view rest) {
  size_t slash = rest.find('/');
  // Without a slash, substr takes the whole rest as the id and file stays empty, so "/a/<id>" and
  // "/a/<id>/" act alike.
  std::string_view id = rest.substr(0, slash);
  std::string_view file = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
  // The id becomes a folder name below, so it is checked before any path is built from it.
  if (!isAppId(id)) return http::notFound(w);
  if (file.empty()) {
    for (const auto& app : List()) {
      // A redirect, not the content itself, so that relative links in the entry page resolve
      // against the folder it lies in.
      if (app.ID == id) return redirect(w, fmt::format("/a/{}/{}", id, escapePath(app.Entry)));
    }
    return http::notFound(w);
  }
  auto rel = safeRel(file);
  if (!rel) return http::notFound(w);
  fs::path files = dir_ / std::string(id) / "files";
  // Going through u8string makes the name count as UTF-8 whatever the platform's narrow encoding
  // is. A symbolic link below the files folder ends in 404.
  auto reader = platform::openFileReaderNoFollow(files, fs::path(std::u8string(rel->begin(), rel->end())));
  if (!reader) return http::notFound(w);
  w.header().set("Content-Type", types_.typeFor(*rel));
  http::serveContent(r, w, *rel, **reader);
}

}  // namespace velmora::apps
