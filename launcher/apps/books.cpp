/*
 * Serves files from the book library folder and reports whether the library is there. A request
 * path is cleaned, resolved through links, checked to lie inside the resolved folder and then
 * opened without following links. A failure at any of these steps gives the same 404. The headers
 * are set only after the file is open, by kind of file.
 */
#include "launcher/apps/books.h"

#include "base/path.h"
#include "base/strings.h"
#include "http/file_response.h"
#include "http/reply.h"
#include "launcher/apps/app_rules.h"
#include "platform/no_follow_open.h"

namespace velmora::apps {
namespace fs = std::filesystem;

namespace {

constexpr const char* kPdfPolicy = "default-src 'none'; frame-ancestors 'self'";
// The sandbox lacks allow-same-origin, so a page gets an opaque origin and its scripts cannot
// reach the storage of the origin that serves it.
constexpr const char* kPagePolicy =
    "default-src 'self' 'unsafe-inline' data: blob:; connect-src 'self'; form-action 'none'; base-uri "
    "'self'; "
    "frame-ancestors 'self'; sandbox allow-scripts allow-popups allow-popups-to-escape-sandbox "
    "allow-downloads";

}  // namespace

bool booksPresent(const fs::path& folder) {
  std::error_code ec;
  // The empty check comes first, since an empty folder would make this look for index.html in the
  // working directory.
  return !folder.empty() && fs::is_regular_file(folder / "index.html", ec);
}

void serveBooks(http::Request& r, http::ResponseWriter& w, const fs::path& folder, std::string_view rest,
                const MimeTable& types) {
  auto rel = safeRel(rest.empty() ? std::string_view("index.html") : rest);
  if (!rel || folder.empty()) return http::notFound(w);
  std::error_code ec;
  fs::path root = fs::canonical(folder, ec);
  if (ec) return http::notFound(w);
  fs::path file =
      fs::canonical(folder / fs::path(std::u8string(rel->begin(), rel->end())).make_preferred(), ec);
  if (ec) return http::notFound(w);
  // Both paths are canonical, so comparing their text is enough: under /lib/books, the file
  // /lib/books/a/b.html gives a/b.html, while a link to /lib/x.html gives ../x.html and is
  // refused.
  fs::path inside = file.lexically_relative(root);
  std::string first = inside.empty() ? std::string() : inside.begin()->string();
  if (inside.empty() || inside.is_absolute() || first == ".." || inside == ".") return http::notFound(w);
  // The resolved path holds no links any more; opening it without following any keeps a
  // link swapped in meanwhile from leading out.
  auto reader = platform::openFileReaderNoFollow(root, inside);
  if (!reader) return http::notFound(w);
  // The resolved name decides the type, so a link page.html that points to a.pdf is served as a
  // PDF.
  std::string name = pathToUtf8(file.filename());
  if (toLowerAscii(name).ends_with(".pdf")) {
    w.header().set("Content-Security-Policy", kPdfPolicy);
    w.header().set("Content-Disposition", "inline");
    w.header().set("Content-Type", "application/pdf");
  } else {
    w.header().set("Content-Security-Policy", kPagePolicy);
    w.header().set("Content-Type", types.typeFor(name));
  }
  http::serveContent(r, w, name, **reader);
}

std::string booksStatusBody(const fs::path& folder, std::string_view appsOrigin) {
  if (!booksPresent(folder)) return R"({"ok":true,"found":false})";
  return R"({"ok":true,"found":true,"url":")" + std::string(appsOrigin) + R"(/books/"})";
}

}  // namespace velmora::apps
