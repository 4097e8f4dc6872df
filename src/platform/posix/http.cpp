// SPDX-License-Identifier: MIT
// POSIX HTTP client: libcurl, loaded at the first remote call (dlopen), so that the library itself
// depends on nothing more than the C and C++ runtimes and a host that never uses the remote mode
// needs no libcurl at all. curl.h gives the types and option numbers only; nothing is linked.
#include "platform/hooked.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// The few libcurl functions the client calls.
struct Curl {
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_cleanup)(CURL*);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  bool loaded;
};

Curl g_curl;
std::once_flag g_curl_once;

template <typename F>
bool bind(void* lib, const char* name, F* fn) {
  *fn = reinterpret_cast<F>(dlsym(lib, name));
  return *fn != nullptr;
}

void load_curl() {
  void* lib = nullptr;
  for (const char* name : {"libcurl.so.4", "libcurl-gnutls.so.4", "libcurl.so"}) {
    lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (lib) break;
  }
  if (!lib) return;
  // The library stays loaded for the life of the process: its handles may be cached by curl.
  g_curl.loaded =
      bind(lib, "curl_easy_init", &g_curl.easy_init) && bind(lib, "curl_easy_setopt", &g_curl.easy_setopt) &&
      bind(lib, "curl_easy_perform", &g_curl.easy_perform) && bind(lib, "curl_easy_getinfo", &g_curl.easy_getinfo) &&
      bind(lib, "curl_easy_cleanup", &g_curl.easy_cleanup) && bind(lib, "curl_slist_append", &g_curl.slist_append) &&
      bind(lib, "curl_slist_free_all", &g_curl.slist_free_all);
}

// Where the answer's body goes.
struct Sink {
  PlatHttpReply* reply;
  bool too_big;
};

size_t on_body(char* data, size_t one, size_t n, void* user) {
  Sink* sink = static_cast<Sink*>(user);
  const size_t bytes = one * n;
  PlatHttpReply* r = sink->reply;
  if (r->size + bytes >= r->capacity) {
    sink->too_big = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  std::memcpy(r->body + r->size, data, bytes);
  r->size += bytes;
  r->body[r->size] = '\0';
  return bytes;
}

// The easy handle and the header list, released on every path.
struct Transfer {
  CURL* curl = nullptr;
  curl_slist* headers = nullptr;
  ~Transfer() {
    if (headers) g_curl.slist_free_all(headers);
    if (curl) g_curl.easy_cleanup(curl);
  }
  void header(const char* line) {
    curl_slist* more = g_curl.slist_append(headers, line);
    if (more) headers = more;
  }
};

PlatHttpError error_of(CURLcode rc, const Sink& sink, bool https) {
  switch (rc) {
    case CURLE_OK:
      return PLAT_HTTP_OK;
    case CURLE_UNSUPPORTED_PROTOCOL:
      // The scheme was checked before: an answer in no HTTP version curl accepts (HTTP/0.9 is
      // refused), or a libcurl built without TLS.
      return https ? PLAT_HTTP_TLS : PLAT_HTTP_GARBAGE;
    case CURLE_URL_MALFORMAT:
      return PLAT_HTTP_BAD_URL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return PLAT_HTTP_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return PLAT_HTTP_TIMEOUT;
    case CURLE_WRITE_ERROR:
      return sink.too_big ? PLAT_HTTP_TOO_BIG : PLAT_HTTP_LOST;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
      return PLAT_HTTP_GARBAGE;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
      return PLAT_HTTP_TLS;
    default:
      return PLAT_HTTP_LOST;
  }
}

}  // namespace

PlatHttpError plat_http_post(const PlatHttpRequest& req, PlatHttpReply* reply) {
  if (const PlatHttpError refused = plat_http_start(req, reply)) return refused;
  if (std::strncmp(req.url, "http://", 7) != 0 && std::strncmp(req.url, "https://", 8) != 0) return PLAT_HTTP_BAD_URL;
  std::call_once(g_curl_once, load_curl);
  if (!g_curl.loaded) return PLAT_HTTP_NO_CLIENT;

  Transfer t;
  t.curl = g_curl.easy_init();
  if (!t.curl) return PLAT_HTTP_NO_CLIENT;
  char line[512];
  if (req.token && *req.token) {
    std::snprintf(line, sizeof line, "Authorization: Bearer %s", req.token);
    t.header(line);
  }
  std::snprintf(line, sizeof line, "Content-Type: %s", req.content_type ? req.content_type : "application/json");
  t.header(line);
  if (req.accept) {
    std::snprintf(line, sizeof line, "Accept: %s", req.accept);
    t.header(line);
  }
  if (req.extra_header) t.header(req.extra_header);
  t.header("Expect:");  // no 100-continue round trip for large bodies
  std::memset(line, 0, sizeof line);

  Sink sink{reply, false};
  const long timeout = static_cast<long>(req.timeout_ms ? req.timeout_ms : 1);
  const long connect_timeout = static_cast<long>(plat_http_connect_limit(req, static_cast<uint32_t>(timeout)));
  g_curl.easy_setopt(t.curl, CURLOPT_URL, req.url);
  g_curl.easy_setopt(t.curl, CURLOPT_NOSIGNAL, 1L);  // a library inside a host: no SIGALRM for the lookup
  g_curl.easy_setopt(t.curl, CURLOPT_PROTOCOLS_STR, "http,https");
  g_curl.easy_setopt(t.curl, CURLOPT_PROXY, "");  // the hub is reached directly, whatever the environment says
  g_curl.easy_setopt(t.curl, CURLOPT_FOLLOWLOCATION, 0L);
  g_curl.easy_setopt(t.curl, CURLOPT_TIMEOUT_MS, timeout);
  g_curl.easy_setopt(t.curl, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout);
  g_curl.easy_setopt(t.curl, CURLOPT_HTTPHEADER, t.headers);
  g_curl.easy_setopt(t.curl, CURLOPT_POST, 1L);
  g_curl.easy_setopt(t.curl, CURLOPT_POSTFIELDS, static_cast<const char*>(req.body));
  g_curl.easy_setopt(t.curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.size));
  g_curl.easy_setopt(t.curl, CURLOPT_WRITEFUNCTION, on_body);
  g_curl.easy_setopt(t.curl, CURLOPT_WRITEDATA, &sink);

  const CURLcode rc = g_curl.easy_perform(t.curl);
  reply->system_error = static_cast<uint32_t>(rc);
  long status = 0;
  g_curl.easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  reply->status = static_cast<int>(status);
  char* type = nullptr;
  if (g_curl.easy_getinfo(t.curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
    std::snprintf(reply->content_type, sizeof reply->content_type, "%s", type);
  // Out of time before the request could begin (connecting, or the TLS handshake): nothing was
  // sent, as when the hub refuses the connection.
  curl_off_t ready_us = 0;
  if (rc == CURLE_OPERATION_TIMEDOUT &&
      g_curl.easy_getinfo(t.curl, CURLINFO_PRETRANSFER_TIME_T, &ready_us) == CURLE_OK && ready_us == 0)
    return PLAT_HTTP_CONNECT;
  return error_of(rc, sink, std::strncmp(req.url, "https://", 8) == 0);
}
