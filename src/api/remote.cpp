// SPDX-License-Identifier: MIT
// The remote mode: one command sent to the hub as POST /v1/<Command> with its arguments by name,
// the answer text taken back byte for byte. The token goes only into the request's Authorization
// header; no trace record shows it.
#include "api/remote.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "state/buffer.h"
#include "api/errors.h"
#include "config/config.h"
#include "kvl_utils/base64.h"
#include "kvl_utils/trace_log.h"
#include "platform/platform.h"

namespace {

const char* const kFunction = "HubCommunicate";
// The content type of a raw answer: the body is the answer text itself.
const char* const kRawAnswer = "application/x-tolvex-resposta";

bool g_forbidden = false;

// True when `s` (n bytes) is well-formed UTF-8 without NUL bytes.
bool valid_utf8(const unsigned char* s, size_t n) {
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    size_t more = 0;
    uint32_t cp = 0;
    if (c == 0) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      more = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      more = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + more >= n) return false;
    for (size_t k = 1; k <= more; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (cp < least[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += more + 1;
  }
  return true;
}

void json_string(std::string* out, const char* s, size_t n) {
  out->push_back('"');
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"':
        out->append("\\\"");
        break;
      case '\\':
        out->append("\\\\");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\r':
        out->append("\\r");
        break;
      case '\t':
        out->append("\\t");
        break;
      default:
        if (c < 0x20) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", c);
          out->append(esc);
        } else {
          out->push_back(static_cast<char>(c));
        }
    }
  }
  out->push_back('"');
}

// One failure: the error text over the buffer (the hub's address for an unreachable hub) and its
// level-1 record.
int fail(char* buffer, int line, int rc, const char* text, const char* url, int status, uint32_t system_error) {
  if (rc == SAT_API_ERR_HUB_UNREACHABLE)
    std::snprintf(buffer, GL_DEF_MAX_SAT_PKT_SIZE, text, rc, url, line, kFunction);
  else
    std::snprintf(buffer, GL_DEF_MAX_SAT_PKT_SIZE, text, rc, line, kFunction);
  TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR,
               "[%04d] [%s] [%s]Hub:ER rc[%06d] Url[%s] Status[%03d] SysErr[%u]\n\t << SAT_Rsp[%05d:%s]\n", line,
               __FILE__, kFunction, rc, url, status, static_cast<unsigned>(system_error),
               static_cast<int>(std::strlen(buffer)), buffer);
  return rc;
}

// After a failed TLS handshake with an https:// address: true when the same host and port answer
// plain HTTP, that is, the hub serves no TLS there (a TLS hub answers a plain request 426). The
// probe is a POST to "/" without token or body, which no hub runs.
bool speaks_plain_http(const char* https_url, uint32_t timeout_ms) {
  if (std::strncmp(https_url, "https://", 8) != 0) return false;
  const char* host = https_url + 8;
  const char* end = std::strchr(host, '/');
  char probe[sizeof gl_tHub.strHubUrl + 64];
  std::snprintf(probe, sizeof probe, "http://%.*s/", static_cast<int>(end ? end - host : std::strlen(host)), host);
  char body[256] = {0};
  PlatHttpRequest req = {};
  req.url = probe;
  req.content_type = "application/json";
  req.body = "";
  req.timeout_ms = timeout_ms;
  req.connect_timeout_ms = timeout_ms;
  PlatHttpReply reply = {};
  reply.body = body;
  reply.capacity = sizeof body;
  const PlatHttpError e = plat_http_post(req, &reply);
  return (e == PLAT_HTTP_OK || e == PLAT_HTTP_TOO_BIG) && reply.status >= 100 && reply.status != 426;
}

int64_t now_ms() {
  int64_t f = 0;
  if (!plat_perf_frequency(&f) || f <= 0) return 0;
  return plat_perf_counter() * 1000 / f;
}

}  // namespace

bool SAT_RemoteModeOn() { return !g_forbidden && gl_tHub.bHubEnabled != 0; }
void SAT_RemoteModeForbid() { g_forbidden = true; }

std::string SAT_RemoteBody(std::initializer_list<SatRemoteArg> args) {
  std::string body = "{";
  for (const SatRemoteArg& a : args) {
    if (body.size() > 1) body.push_back(',');
    json_string(&body, a.name, std::strlen(a.name));
    body.push_back(':');
    if (!a.is_text) {
      body.append(std::to_string(a.number));
      continue;
    }
    const char* t = a.text ? a.text : "";
    const size_t n = std::strlen(t);
    if (valid_utf8(reinterpret_cast<const unsigned char*>(t), n)) {
      json_string(&body, t, n);
      continue;
    }
    std::string b64(4 * ((n + 2) / 3) + 1, '\0');
    size_t len = 0;
    KVL_Base64Encoder(t, n, &b64[0], &len);
    b64.resize(len);
    body.append("{\"base64\":\"").append(b64).append("\"}");
  }
  body.push_back('}');
  return body;
}

int HubCommunicate(char* buffer, const char* name, std::initializer_list<SatRemoteArg> args, int timeout) {
  char url[sizeof gl_tHub.strHubUrl + 64];
  size_t base = std::strlen(gl_tHub.strHubUrl);
  while (base > 0 && gl_tHub.strHubUrl[base - 1] == '/') --base;
  std::snprintf(url, sizeof url, "%.*s/v1/%s", static_cast<int>(base), gl_tHub.strHubUrl, name);
  const std::string body = SAT_RemoteBody(args);
  std::memset(buffer, 0, std::strlen(buffer));

  const long long wait_sec = gl_tHub.iHubTimeoutSec > 0 ? gl_tHub.iHubTimeoutSec : SAT_HUB_DEFAULT_TIMEOUT_SEC;
  int64_t total_ms = (static_cast<int64_t>(timeout > 0 ? timeout : 0) + wait_sec) * 1000;
  if (total_ms > UINT32_MAX) total_ms = UINT32_MAX;
  // The hub may keep the call in its queue for the wait less an allowance for the transfers, so
  // that a call it serves late still ends within this side's limit.
  const long long allowance_ms = wait_sec * 1000 / 2 < 2000 ? wait_sec * 1000 / 2 : 2000;
  char wait_header[64];
  std::snprintf(wait_header, sizeof wait_header, "X-Tolvex-Wait-Ms: %lld", wait_sec * 1000 - allowance_ms);

  PlatHttpRequest req = {};
  req.url = url;
  req.token = gl_tHub.strHubToken;
  req.content_type = "application/json";
  req.accept = kRawAnswer;
  req.extra_header = wait_header;
  req.body = body.data();
  req.size = body.size();
  req.timeout_ms = static_cast<uint32_t>(total_ms);
  req.connect_timeout_ms = static_cast<uint32_t>(wait_sec * 1000 < total_ms ? wait_sec * 1000 : total_ms);
  PlatHttpReply reply = {};
  reply.body = buffer;
  reply.capacity = GL_DEF_MAX_SAT_PKT_SIZE;

  const int64_t start = now_ms();
  const PlatHttpError e = plat_http_post(req, &reply);
  const long elapsed = static_cast<long>(now_ms() - start);
  const int st = reply.status;
  const uint32_t se = reply.system_error;
  // Whatever came, an answer or an error page cut anywhere, lies in the buffer up to its
  // terminator: the next call clears it, and a refusal clears it before its own text.
  const size_t body_end = reply.size + 1 < reply.capacity ? reply.size + 1 : reply.capacity;
  if (buffer == gl_sSatPkt) SAT_PktNoteWritten(body_end);
  const auto refuse = [&](int line, int rc, const char* text, const char* where) {
    std::memset(buffer, 0, body_end);
    return fail(buffer, line, rc, text, where, st, se);
  };
  switch (e) {
    case PLAT_HTTP_OK:
      break;
    case PLAT_HTTP_BAD_URL:
    case PLAT_HTTP_NO_CLIENT:
      return refuse(__LINE__, SAT_API_ERR_HUB_CONFIG, SAT_TXT_HUB_CONFIG, url);
    case PLAT_HTTP_CONNECT:
      return refuse(__LINE__, SAT_API_ERR_HUB_UNREACHABLE, SAT_TXT_HUB_UNREACHABLE, gl_tHub.strHubUrl);
    case PLAT_HTTP_TLS:
      if (speaks_plain_http(url, req.connect_timeout_ms))
        return refuse(__LINE__, SAT_API_ERR_HUB_UNREACHABLE, SAT_TXT_HUB_NO_TLS, gl_tHub.strHubUrl);
      return refuse(__LINE__, SAT_API_ERR_HUB_TLS, SAT_TXT_HUB_TLS, url);
    case PLAT_HTTP_TIMEOUT:
      return refuse(__LINE__, SAT_API_ERR_HUB_TIMEOUT, SAT_TXT_HUB_TIMEOUT, url);
    case PLAT_HTTP_LOST:
      return refuse(__LINE__, SAT_API_ERR_HUB_LOST, SAT_TXT_HUB_LOST, url);
    case PLAT_HTTP_GARBAGE:
    case PLAT_HTTP_TOO_BIG:
      return refuse(__LINE__, SAT_API_ERR_HUB_GARBAGE, SAT_TXT_HUB_GARBAGE, url);
  }
  switch (st) {
    case 200:
      break;
    case 401:
      return refuse(__LINE__, SAT_API_ERR_HUB_TOKEN, SAT_TXT_HUB_TOKEN, url);
    case 403:
      return refuse(__LINE__, SAT_API_ERR_HUB_FORBIDDEN, SAT_TXT_HUB_FORBIDDEN, url);
    case 503:
      return refuse(__LINE__, SAT_API_ERR_HUB_BUSY, SAT_TXT_HUB_BUSY, url);
    case 502:  // the hub lost its device's process during the command: it may have run
      return refuse(__LINE__, SAT_API_ERR_HUB_LOST, SAT_TXT_HUB_LOST, url);
    case 426:  // a TLS hub answering a plain request, before reading it
      return refuse(__LINE__, SAT_API_ERR_HUB_UNREACHABLE, SAT_TXT_HUB_WANTS_TLS, gl_tHub.strHubUrl);
    default:
      return refuse(__LINE__, SAT_API_ERR_HUB_GARBAGE, SAT_TXT_HUB_GARBAGE, url);
  }
  // Only a hub's raw answer is an answer: any other page, whatever its status, is not.
  if (std::strncmp(reply.content_type, kRawAnswer, std::strlen(kRawAnswer)) != 0 || reply.size == 0 ||
      std::strlen(buffer) != reply.size)
    return refuse(__LINE__, SAT_API_ERR_HUB_GARBAGE, SAT_TXT_HUB_GARBAGE, url);
  TraceFileLog(pApiLogFileName, LOG_LEVEL_INF, "[%04d] [%s] [%s]Hub:OK rc[%06d] Url[%s] Status[%03d] ms[%ld]\n",
               __LINE__, __FILE__, kFunction, static_cast<int>(reply.size), url, st, elapsed);
  return static_cast<int>(reply.size);
}
