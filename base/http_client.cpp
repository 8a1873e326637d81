#include "base/http_client.h"

#include <curl/curl.h>

#include <memory>

#include "base/strings.h"

namespace velmora {
namespace {

struct Global {
  Global() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Transfer {
  const HttpRequest* request;
  HttpResponse* response;
  bool overCap = false;
  bool sinkStopped = false;
};

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  std::string_view chunk(data, len);
  if (t->request->sink) {
    if (!t->request->sink(chunk)) {
      t->sinkStopped = true;
      return 0;
    }
    return len;
  }
  if (t->response->body.size() + len > t->request->maxBody) {
    t->overCap = true;
    return 0;
  }
  t->response->body.append(chunk);
  return len;
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  std::string_view line = trimSpace(std::string_view(data, len));
  if (line.starts_with("HTTP/")) {
    // A new status line (after a redirect or 100 Continue) starts a new header set.
    t->response->headers.clear();
    auto sp = line.find(' ');
    t->response->statusText = sp == std::string_view::npos ? "" : std::string(trimSpace(line.substr(sp)));
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    t->response->headers.emplace_back(toLowerAscii(trimSpace(line.substr(0, colon))),
                                      std::string(trimSpace(line.substr(colon + 1))));
  }
  return len;
}

}  // namespace

std::string HttpResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (equalFoldAscii(k, name)) return v;
  }
  return {};
}

Result<HttpResponse> httpFetch(const HttpRequest& request) {
  static Global global;
  std::unique_ptr<CURL, EasyDeleter> c(curl_easy_init());
  if (!c) return fail("http: cannot make a handle");
  HttpResponse response;
  Transfer t{&request, &response};
  CURL* h = c.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  if (request.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (!request.body.empty() || request.method == "POST" || request.method == "PUT") {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  std::unique_ptr<curl_slist, ListDeleter> headers;
  // No "Expect: 100-continue" wait on uploads.
  curl_slist* list = curl_slist_append(nullptr, "Expect:");
  for (const auto& [k, v] : request.headers) list = curl_slist_append(list, (k + ": " + v).c_str());
  headers.reset(list);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
  if (request.timeout.count() > 0)
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  if (request.connectTimeout.count() > 0) {
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count()));
  }
  if (!request.socksProxy.empty()) {
    std::string proxy = "socks5h://" + request.socksProxy;
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
  } else {
    // Never pick up a proxy from the environment: the endpoints are our settings.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
  }
  if (!request.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, request.caFile.c_str());

  CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    if (t.overCap) {
      return fail("http: body larger than " + std::to_string(request.maxBody) + " bytes",
                  ErrorKind::kInvalid);
    }
    if (t.sinkStopped) return fail("http: transfer stopped");
    ErrorKind kind = rc == CURLE_OPERATION_TIMEDOUT ? ErrorKind::kTimeout : ErrorKind::kOther;
    return fail(Error(std::string("http: ") + curl_easy_strerror(rc), kind, static_cast<int>(rc)));
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace velmora
