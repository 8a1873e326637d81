#pragma once
// The replies every route shares: plain-text refusals, JSON documents, gzip bodies.

#include <string_view>

#include "base/json.h"
#include "http/http.h"

namespace velmora::http {

// A plain-text answer: status, "text/plain; charset=utf-8", the text and a line feed.
void replyText(ResponseWriter& w, int status, std::string_view text);
inline void forbidden(ResponseWriter& w) { replyText(w, 403, "forbidden"); }
inline void postOnly(ResponseWriter& w) { replyText(w, 405, "POST only"); }
inline void badRequest(ResponseWriter& w) { replyText(w, 400, "bad request"); }
inline void notFound(ResponseWriter& w) { replyText(w, 404, "404 page not found"); }

// The one JSON reply: "Content-Type: application/json", one document and a line feed.
void replyJson(ResponseWriter& w, const Json& value, int status = 200);
void replyJson(ResponseWriter& w, const OrderedJson& value, int status = 200);
// The same for a document already encoded (large answers assembled from cached parts).
void replyEncodedJson(ResponseWriter& w, std::string_view encoded, int status = 200);

// Whether the request's Accept-Encoding names gzip.
bool acceptsGzip(const Request& request);
// body compressed as one gzip member at the zlib level (1 fastest, 9 smallest).
std::string gzipCompress(std::string_view body, int level);
// Sends body gzip-compressed: Content-Encoding "gzip", "Accept-Encoding" added to Vary.
Status writeGzip(ResponseWriter& w, std::string_view body, int level);

}  // namespace velmora::http
