/*
 * Turns an open file and a request into a full HTTP reply. The preconditions run first and may
 * answer alone with 304 or 412; otherwise they hand back the Range text, emptied when If-Range
 * does not hold. The parsed ranges then select a whole file, a single slice or a multipart body,
 * and the length is worked out before the header goes out. Because the body is written last and
 * straight from the file, status and header fields must be final by then.
 */
#include "http/file_response.h"

#include <fmt/format.h>

#include "base/crypto.h"
#include "base/path.h"
#include "http/content_rules.h"
#include "http/reply.h"

namespace velmora::http {
namespace {

using std::chrono::floor;
using std::chrono::seconds;
using std::chrono::system_clock;

// kNone means the header is absent or cannot be used, which lets the next precondition decide;
// kFalse means the condition was evaluated and failed.
enum class Cond { kNone, kTrue, kFalse };

bool isGetOrHead(const Request& r) { return r.method == "GET" || r.method == "HEAD"; }

// Whether a list of entity tags holds "*" before its end or a malformed entry. With no
// entity tag of our own, "*" is the only entry that can match.
bool listHasStar(std::string_view list) {
  for (;;) {
    // Empty list entries are legal, so runs of commas and blanks are passed over together.
    while (!list.empty() && (list.front() == ' ' || list.front() == '\t' || list.front() == ','))
      list.remove_prefix(1);
    if (list.empty()) return false;
    if (list.front() == '*') return true;
    std::string_view rest;
    // A malformed entry ends the scan, so a star behind it does not count: abc, * gives false,
    // while "abc", * gives true.
    if (!scanETag(list, rest)) return false;
    list = rest;
  }
}

// The file has no tag to compare, so a list of plain tags gives kFalse and ends in 412.
Cond checkIfMatch(const Request& r) {
  std::string im = r.headers.get("If-Match");
  if (im.empty()) return Cond::kNone;
  return listHasStar(im) ? Cond::kTrue : Cond::kFalse;
}

// The results are the reverse of If-Match: a star matches the existing file, so "none match"
// fails.
Cond checkIfNoneMatch(const Request& r) {
  std::string inm = r.headers.get("If-None-Match");
  if (inm.empty()) return Cond::kNone;
  return listHasStar(inm) ? Cond::kFalse : Cond::kTrue;
}

// Compares at whole seconds, as the header can carry no more.
Cond compareDate(const std::string& header, system_clock::time_point modTime, bool notAfterIsTrue) {
  if (header.empty()) return Cond::kNone;
  auto t = parseHttpDate(header);
  // A modification time of exactly zero stands for unknown; an unknown time or an unreadable date
  // drops the condition instead of failing it.
  if (!t || modTime.time_since_epoch().count() == 0) return Cond::kNone;
  // Without the floor, a file saved at 03:04:05.7 would look newer than the 03:04:05 the client
  // got in Last-Modified, and would never yield 304.
  bool notAfter = floor<seconds>(modTime) <= *t;
  return notAfter == notAfterIsTrue ? Cond::kTrue : Cond::kFalse;
}

Cond checkIfRange(const Request& r, system_clock::time_point modTime) {
  if (!isGetOrHead(r)) return Cond::kNone;
  std::string ir = r.headers.get("If-Range");
  if (ir.empty()) return Cond::kNone;
  std::string_view rest;
  if (scanETag(ir, rest)) return Cond::kFalse;  // no entity tag of ours can match
  auto t = parseHttpDate(ir);
  // If-Range needs the exact same second, not merely "not after": a slice may only be joined to
  // the copy the client already has.
  return t && floor<seconds>(modTime) == *t ? Cond::kTrue : Cond::kFalse;
}

// A 304 has no body, so the fields that describe one are taken out before the status is fixed.
void writeNotModified(ResponseWriter& w) {
  w.header().remove("Content-Type");
  w.header().remove("Content-Length");
  w.header().remove("Content-Encoding");
  w.writeHeader(304);
}

// The preconditions in the order HTTP requires; true when they answered the request.
bool checkPreconditions(Request& r, ResponseWriter& w, system_clock::time_point modTime, std::string& range) {
  Cond c = checkIfMatch(r);
  // If-Match, when present, takes precedence, so the date is consulted only in its absence.
  if (c == Cond::kNone) c = compareDate(r.headers.get("If-Unmodified-Since"), modTime, true);
  if (c == Cond::kFalse) {
    w.writeHeader(412);
    return true;
  }
  switch (checkIfNoneMatch(r)) {
    case Cond::kFalse:
      if (isGetOrHead(r)) {
        writeNotModified(w);
      } else {
        w.writeHeader(412);
      }
      return true;
    case Cond::kNone:
      // Reached only without If-None-Match; a tag list that did not match therefore overrides the
      // date and the file is sent.
      if (isGetOrHead(r) && compareDate(r.headers.get("If-Modified-Since"), modTime, true) == Cond::kTrue) {
        writeNotModified(w);
        return true;
      }
      break;
    case Cond::kTrue:
      break;
  }
  range = r.headers.get("Range");
  // With the range cleared, the caller sends the whole current file with 200.
  if (!range.empty() && checkIfRange(r, modTime) == Cond::kFalse) range.clear();
  return false;
}

struct Part {
  std::string head;  // boundary line and part header
  ByteRange range;
};

}  // namespace

void serveContent(Request& r, ResponseWriter& w, std::string_view name, platform::FileReader& file) {
  auto modTime = file.modTime();
  // Set ahead of the preconditions so that 304, 412 and 416 replies carry it too.
  if (modTime.time_since_epoch().count() != 0) w.header().set("Last-Modified", formatHttpDate(modTime));
  std::string rangeHeader;
  if (checkPreconditions(r, w, modTime, rangeHeader)) return;

  std::string type = w.header().get("Content-Type");
  if (type.empty()) {
    type = mimeTypeByExtension(name);
    if (type.empty()) type = "application/octet-stream";
    w.header().set("Content-Type", type);
  }
  uint64_t size = file.size();
  RangeSet set = parseRange(rangeHeader, size);
  if (set.error == RangeError::kNoOverlap && size == 0) {
    // Some clients send a Range with every request; an empty file is simply sent.
    set = {};
  } else if (set.error != RangeError::kNone) {
    w.header().set("Content-Range", fmt::format("bytes */{}", size));
    replyText(w, 416,
              set.error == RangeError::kNoOverlap ? "invalid range: failed to overlap" : "invalid range");
    return;
  }
  uint64_t total = 0;
  for (const auto& rg : set.ranges) total += rg.length;
  // For 1000 bytes, 0-999,0-999 adds up to 2000, so the ranges are dropped and the file goes out
  // once with 200.
  if (total > size) set.ranges.clear();  // more than the file itself: an attack or a confused client

  int status = 200;
  uint64_t sendSize = size;
  std::vector<Part> parts;
  std::string closing;
  if (set.ranges.size() == 1) {
    status = 206;
    sendSize = set.ranges[0].length;
    w.header().set("Content-Range", set.ranges[0].contentRange(size));
  } else if (set.ranges.size() > 1) {
    status = 206;
    std::string boundary = crypto::randomHex(30);
    sendSize = 0;
    for (const auto& rg : set.ranges) {
      // Each boundary after the first needs a leading line break to end the bytes of the part
      // before it. The original type moves into the part headers, since the outer Content-Type
      // becomes multipart.
      Part p{fmt::format("{}--{}\r\nContent-Range: {}\r\nContent-Type: {}\r\n\r\n",
                         parts.empty() ? "" : "\r\n", boundary, rg.contentRange(size), type),
             rg};
      // Heads are built up front so that the exact length is known before any byte is sent.
      sendSize += p.head.size() + rg.length;
      parts.push_back(std::move(p));
    }
    closing = fmt::format("\r\n--{}--\r\n", boundary);
    sendSize += closing.size();
    w.header().set("Content-Type", "multipart/byteranges; boundary=" + boundary);
  }
  w.header().set("Accept-Ranges", "bytes");
  // With a Content-Encoding set by the handler, the file size may not be the length sent, so no
  // length is declared.
  if (w.header().get("Content-Encoding").empty()) w.header().set("Content-Length", std::to_string(sendSize));
  w.writeHeader(status);
  if (r.method == "HEAD") return;
  if (parts.empty()) {
    ByteRange whole = set.ranges.empty() ? ByteRange{0, size} : set.ranges[0];
    (void)w.writeFile(file, whole.start, whole.length);
    return;
  }
  for (const auto& p : parts) {
    // A failed write ends the reply at once; the closing boundary is sent only after complete
    // parts.
    if (!w.write(p.head) || !w.writeFile(file, p.range.start, p.range.length)) return;
  }
  (void)w.write(closing);
}

void serveFile(Request& r, ResponseWriter& w, const std::filesystem::path& path) {
  auto file = platform::openFileReader(path);
  if (!file) {
    switch (file.error().kind()) {
      case ErrorKind::kNotFound:
        return notFound(w);
      case ErrorKind::kAccessDenied:
        return replyText(w, 403, "403 Forbidden");
      default:
        return replyText(w, 500, "500 Internal Server Error");
    }
  }
  serveContent(r, w, pathToUtf8(path.filename()), **file);
}

}  // namespace velmora::http
