/*
 * Builds whole replies on a ResponseWriter: header fields first, then status, then body, since a
 * write may already send the header. Both JSON overloads meet in one template, which encodes the
 * value and hands the text to the shared sender. The gzip path compresses the entire body in
 * memory before its single write and sets no status, so the caller's stands, or else 200.
 */
#include "http/reply.h"

#include <zlib.h>

#include <stdexcept>

#include "base/strings.h"

namespace velmora::http {
namespace {

template <class J>
void replyDocument(ResponseWriter& w, const J& value, int status) {
  replyEncodedJson(w, encodeJson(value, 0, true), status);
}

}  // namespace

void replyEncodedJson(ResponseWriter& w, std::string_view encoded, int status) {
  w.header().set("Content-Type", "application/json");
  w.writeHeader(status);
  if (!encoded.ends_with('\n')) {
    (void)w.write(std::string(encoded) + "\n");
    return;
  }
  (void)w.write(encoded);
}

void replyText(ResponseWriter& w, int status, std::string_view text) {
  // A handler may have set these for another body; a stale length would make the writer reject or
  // miscount this text.
  w.header().remove("Content-Length");
  w.header().remove("Content-Encoding");
  w.header().set("Content-Type", "text/plain; charset=utf-8");
  w.header().set("X-Content-Type-Options", "nosniff");
  w.writeHeader(status);
  std::string body(text);
  body.push_back('\n');
  (void)w.write(body);
}

void replyJson(ResponseWriter& w, const Json& value, int status) { replyDocument(w, value, status); }
void replyJson(ResponseWriter& w, const OrderedJson& value, int status) { replyDocument(w, value, status); }

bool acceptsGzip(const Request& request) {
  return toLowerAscii(request.headers.get("Accept-Encoding")).find("gzip") != std::string::npos;
}

std::string gzipCompress(std::string_view body, int level) {
  z_stream zs{};
  // 15 window bits + 16: a gzip header and trailer instead of zlib's.
  if (deflateInit2(&zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("gzip: deflateInit2 failed");
  }
  // Sized for the worst case, so one deflate call with Z_FINISH can complete the stream.
  std::string out(deflateBound(&zs, static_cast<uLong>(body.size())) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  zs.avail_in = static_cast<uInt>(body.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  // Freed before the result check, so the throw leaks no zlib state.
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("gzip: deflate did not finish");
  return out;
}

Status writeGzip(ResponseWriter& w, std::string_view body, int level) {
  w.header().set("Content-Encoding", "gzip");
  std::string vary = w.header().get("Vary");
  // Extends an existing list: "Origin" becomes "Origin, Accept-Encoding".
  w.header().set("Vary", vary.empty() ? "Accept-Encoding" : vary + ", Accept-Encoding");
  w.header().remove("Content-Length");
  return w.write(gzipCompress(body, level));
}

}  // namespace velmora::http
