#pragma once
// The book library: a static site the user keeps in "Documents/Book Library", served
// below "/books/" on the apps server with PDFs inline and pages sandboxed.

#include <filesystem>
#include <string>
#include <string_view>

#include "http/http.h"
#include "launcher/apps/mime_table.h"

namespace velmora::apps {

// The folder is set and holds "index.html" as a regular file.
bool booksPresent(const std::filesystem::path& folder);

// One file of the folder for the path below "/books/" ("" is "index.html"). Links are
// resolved, and what they lead to must stay inside the folder; every failure is 404.
void serveBooks(http::Request& request, http::ResponseWriter& w, const std::filesystem::path& folder,
                std::string_view rest, const MimeTable& types);

// "/books/status": exactly {"ok":true,"found":true,"url":"<appsOrigin>/books/"} or
// {"ok":true,"found":false}.
std::string booksStatusBody(const std::filesystem::path& folder, std::string_view appsOrigin);

}  // namespace velmora::apps
