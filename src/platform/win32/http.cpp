// SPDX-License-Identifier: MIT
// Win32 HTTP client. http:// goes over Winsock in the calling thread, every wait bounded by the
// request's time limit (select), so that no answer that never comes holds the caller past it;
// https:// goes through WinHTTP (the system's TLS), with its time-outs. Both are system DLLs.
#include "platform/hooked.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <winhttp.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A WinHTTP handle, closed on every path.
struct Internet {
  HINTERNET h = nullptr;
  ~Internet() {
    if (h) WinHttpCloseHandle(h);
  }
};

std::wstring wide(const char* text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, &w[0], n);
  w.resize(static_cast<size_t>(n - 1));
  return w;
}

PlatHttpError error_of(DWORD code, bool sent) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
      return sent ? PLAT_HTTP_TIMEOUT : PLAT_HTTP_CONNECT;  // no request went out: nothing was sent
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return PLAT_HTTP_CONNECT;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    case ERROR_WINHTTP_HEADER_NOT_FOUND:
      return PLAT_HTTP_GARBAGE;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
      return PLAT_HTTP_TLS;
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
    case ERROR_WINHTTP_INVALID_URL:
      return PLAT_HTTP_BAD_URL;
    default:
      return sent ? PLAT_HTTP_LOST : PLAT_HTTP_CONNECT;
  }
}

// Milliseconds left until `deadline` (GetTickCount64), at least 1.
DWORD left(ULONGLONG deadline) {
  const ULONGLONG now = GetTickCount64();
  return now >= deadline ? 1 : static_cast<DWORD>(deadline - now);
}

}  // namespace

// https:// through WinHTTP, synchronous, no proxy.
PlatHttpError winhttp_post(const PlatHttpRequest& req, PlatHttpReply* reply) {
  const ULONGLONG deadline = GetTickCount64() + (req.timeout_ms ? req.timeout_ms : 1);
  std::wstring url = wide(req.url);
  URL_COMPONENTS parts = {};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (url.empty() || !WinHttpCrackUrl(url.c_str(), 0, 0, &parts) || parts.dwHostNameLength == 0 ||
      (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS))
    return PLAT_HTTP_BAD_URL;
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (parts.lpszExtraInfo) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  Internet session, connection, request;
  session.h = WinHttpOpen(L"TOLVEX", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session.h) return PLAT_HTTP_NO_CLIENT;
  const int ms = static_cast<int>(left(deadline));
  const int connect_ms = static_cast<int>(plat_http_connect_limit(req, static_cast<uint32_t>(ms)));
  WinHttpSetTimeouts(session.h, connect_ms, connect_ms, ms, ms);
  connection.h = WinHttpConnect(session.h, host.c_str(), parts.nPort, 0);
  if (!connection.h) return error_of(GetLastError(), false);
  request.h =
      WinHttpOpenRequest(connection.h, L"POST", path.c_str(), nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                         parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
  if (!request.h) return error_of(GetLastError(), false);
  DWORD no_redirect = WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(request.h, WINHTTP_OPTION_DISABLE_FEATURE, &no_redirect, sizeof no_redirect);

  std::string headers;
  if (req.token && *req.token) headers += std::string("Authorization: Bearer ") + req.token + "\r\n";
  headers += std::string("Content-Type: ") + (req.content_type ? req.content_type : "application/json") + "\r\n";
  if (req.accept) headers += std::string("Accept: ") + req.accept + "\r\n";
  if (req.extra_header) headers += std::string(req.extra_header) + "\r\n";
  std::wstring wheaders = wide(headers.c_str());
  headers.assign(headers.size(), '\0');

  const DWORD size = static_cast<DWORD>(req.size);
  const BOOL sent = WinHttpSendRequest(request.h, wheaders.c_str(), static_cast<DWORD>(-1L),
                                       const_cast<void*>(req.body), size, size, 0);
  wheaders.assign(wheaders.size(), L'\0');
  if (!sent) {
    reply->system_error = GetLastError();
    return error_of(reply->system_error, false);
  }
  DWORD wait = left(deadline);
  WinHttpSetOption(request.h, WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait, sizeof wait);
  WinHttpSetOption(request.h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof wait);
  if (!WinHttpReceiveResponse(request.h, nullptr)) {
    reply->system_error = GetLastError();
    return error_of(reply->system_error, true);
  }
  DWORD status = 0, status_size = sizeof status;
  if (!WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX))
    return PLAT_HTTP_GARBAGE;
  reply->status = static_cast<int>(status);
  wchar_t type[96] = {};
  DWORD type_size = sizeof type;
  if (WinHttpQueryHeaders(request.h, WINHTTP_QUERY_CONTENT_TYPE, WINHTTP_HEADER_NAME_BY_INDEX, type, &type_size,
                          WINHTTP_NO_HEADER_INDEX))
    WideCharToMultiByte(CP_UTF8, 0, type, -1, reply->content_type, sizeof reply->content_type - 1, nullptr, nullptr);

  for (;;) {
    if (GetTickCount64() >= deadline) return PLAT_HTTP_TIMEOUT;
    wait = left(deadline);
    WinHttpSetOption(request.h, WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait, sizeof wait);
    const size_t room = reply->capacity - 1 - reply->size;
    DWORD got = 0;
    // One byte beyond the room tells an answer that does not fit from one that fills it.
    char spill = 0;
    void* into = room ? static_cast<void*>(reply->body + reply->size) : static_cast<void*>(&spill);
    const DWORD ask = room ? static_cast<DWORD>(room > 65536 ? 65536 : room) : 1;
    if (!WinHttpReadData(request.h, into, ask, &got)) {
      reply->system_error = GetLastError();
      return error_of(reply->system_error, true);
    }
    if (got == 0) break;
    if (!room) return PLAT_HTTP_TOO_BIG;
    reply->size += got;
    reply->body[reply->size] = '\0';
  }
  return PLAT_HTTP_OK;
}

namespace {

// Winsock for the time of one request.
struct WinsockUse {
  bool ok;
  WinsockUse() {
    WSADATA data;
    ok = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinsockUse() {
    if (ok) WSACleanup();
  }
};

struct Socket {
  SOCKET s = INVALID_SOCKET;
  ~Socket() {
    if (s != INVALID_SOCKET) closesocket(s);
  }
};

// Waits until `s` can be read (or written); false at the deadline.
bool ready(SOCKET s, bool write, ULONGLONG deadline) {
  fd_set set, fail;
  FD_ZERO(&set);
  FD_ZERO(&fail);
  FD_SET(s, &set);
  FD_SET(s, &fail);
  const DWORD ms = left(deadline);
  timeval tv = {static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
  const int n = select(0, write ? nullptr : &set, write ? &set : nullptr, &fail, &tv);
  return n > 0;
}

bool iequal_prefix(const std::string& line, const char* name) {
  const size_t n = std::strlen(name);
  if (line.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(name[i])))
      return false;
  return true;
}

// http://host[:port][/path] into its parts; false when it is not that.
bool split_url(const char* url, std::string* host, std::string* port, std::string* path) {
  const char* p = url + 7;
  const char* slash = std::strchr(p, '/');
  std::string authority = slash ? std::string(p, static_cast<size_t>(slash - p)) : std::string(p);
  *path = slash ? slash : "/";
  if (authority.empty() || authority.find('@') != std::string::npos) return false;
  const size_t colon = authority.rfind(':');
  if (authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    *host = authority.substr(1, close - 1);
    *port = close + 1 < authority.size() && authority[close + 1] == ':' ? authority.substr(close + 2) : "80";
  } else if (colon != std::string::npos) {
    *host = authority.substr(0, colon);
    *port = authority.substr(colon + 1);
  } else {
    *host = authority;
    *port = "80";
  }
  return !host->empty() && !port->empty() && port->find_first_not_of("0123456789") == std::string::npos;
}

// The answer's head (status line and headers) into the reply; the count the body should have, or
// -1 when it runs to the end of the connection. False when it is not HTTP.
bool parse_head(const std::string& head, PlatHttpReply* reply, long long* length) {
  *length = -1;
  if (head.compare(0, 7, "HTTP/1.") != 0 || head.size() < 12 || head[8] != ' ') return false;
  for (int i = 9; i < 12; ++i)
    if (!std::isdigit(static_cast<unsigned char>(head[static_cast<size_t>(i)]))) return false;
  reply->status = std::atoi(head.substr(9, 3).c_str());
  size_t at = head.find("\r\n");
  while (at != std::string::npos && at + 2 < head.size()) {
    const size_t end = head.find("\r\n", at + 2);
    const std::string line = head.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
    const size_t colon = line.find(':');
    std::string value = colon == std::string::npos ? std::string() : line.substr(colon + 1);
    while (!value.empty() && value[0] == ' ') value.erase(0, 1);
    if (iequal_prefix(line, "content-type:"))
      std::snprintf(reply->content_type, sizeof reply->content_type, "%s", value.c_str());
    else if (iequal_prefix(line, "content-length:"))
      *length = std::strtoll(value.c_str(), nullptr, 10);
    else if (iequal_prefix(line, "transfer-encoding:"))
      return false;  // the hub always gives the length
    at = end;
  }
  return true;
}

// http:// over Winsock.
PlatHttpError winsock_post(const PlatHttpRequest& req, PlatHttpReply* reply) {
  const uint32_t total = req.timeout_ms ? req.timeout_ms : 1;
  const ULONGLONG start = GetTickCount64();
  const ULONGLONG deadline = start + total;
  const ULONGLONG connect_deadline = start + plat_http_connect_limit(req, total);
  std::string host, port, path;
  if (!split_url(req.url, &host, &port, &path)) return PLAT_HTTP_BAD_URL;
  WinsockUse ws;
  if (!ws.ok) return PLAT_HTTP_NO_CLIENT;
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
    reply->system_error = static_cast<uint32_t>(WSAGetLastError());
    return PLAT_HTTP_CONNECT;
  }
  Socket sock;
  bool connected = false;
  for (addrinfo* a = found; a && !connected; a = a->ai_next) {
    if (sock.s != INVALID_SOCKET) closesocket(sock.s);
    sock.s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (sock.s == INVALID_SOCKET) continue;
    u_long nonblocking = 1;
    ioctlsocket(sock.s, FIONBIO, &nonblocking);
    if (connect(sock.s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0) {
      connected = true;
    } else if (WSAGetLastError() == WSAEWOULDBLOCK && ready(sock.s, true, connect_deadline)) {
      int err = 0, len = sizeof err;
      getsockopt(sock.s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
      connected = err == 0;
      reply->system_error = static_cast<uint32_t>(err);
    }
  }
  freeaddrinfo(found);
  if (!connected) return PLAT_HTTP_CONNECT;  // refused or out of time: nothing was sent

  std::string out = "POST " + path + " HTTP/1.1\r\nHost: " + host + ":" + port + "\r\n";
  if (req.token && *req.token) out += std::string("Authorization: Bearer ") + req.token + "\r\n";
  out += std::string("Content-Type: ") + (req.content_type ? req.content_type : "application/json") + "\r\n";
  if (req.accept) out += std::string("Accept: ") + req.accept + "\r\n";
  if (req.extra_header) out += std::string(req.extra_header) + "\r\n";
  out += "Content-Length: " + std::to_string(req.size) + "\r\nConnection: close\r\n\r\n";
  out.append(static_cast<const char*>(req.body), req.size);
  size_t sent = 0;
  while (sent < out.size()) {
    if (!ready(sock.s, true, deadline)) return PLAT_HTTP_TIMEOUT;
    const int chunk = static_cast<int>(out.size() - sent > 65536 ? 65536 : out.size() - sent);
    const int n = send(sock.s, out.data() + sent, chunk, 0);
    if (n <= 0 && WSAGetLastError() != WSAEWOULDBLOCK) {
      reply->system_error = static_cast<uint32_t>(WSAGetLastError());
      return sent == 0 ? PLAT_HTTP_CONNECT : PLAT_HTTP_LOST;
    }
    if (n > 0) sent += static_cast<size_t>(n);
  }
  out.assign(out.size(), '\0');  // the token does not stay in memory

  std::string head, rest;
  long long length = -1;
  bool in_body = false;
  char buf[65536];
  for (;;) {
    if (in_body && length >= 0 && static_cast<long long>(reply->size) >= length) return PLAT_HTTP_OK;
    if (!ready(sock.s, false, deadline)) return PLAT_HTTP_TIMEOUT;
    const int n = recv(sock.s, buf, sizeof buf, 0);
    if (n == 0) {
      if (!in_body) return head.empty() ? PLAT_HTTP_LOST : PLAT_HTTP_GARBAGE;
      return length < 0 ? PLAT_HTTP_OK : PLAT_HTTP_LOST;
    }
    if (n < 0) {
      if (WSAGetLastError() == WSAEWOULDBLOCK) continue;
      reply->system_error = static_cast<uint32_t>(WSAGetLastError());
      return PLAT_HTTP_LOST;
    }
    const char* data = buf;
    size_t size = static_cast<size_t>(n);
    if (!in_body) {
      head.append(buf, size);
      const size_t end = head.find("\r\n\r\n");
      if (end == std::string::npos) {
        if (head.size() > 65536 || (head.size() >= 7 && head.compare(0, 7, "HTTP/1.") != 0)) return PLAT_HTTP_GARBAGE;
        continue;
      }
      if (!parse_head(head.substr(0, end), reply, &length)) return PLAT_HTTP_GARBAGE;
      in_body = true;
      rest = head.substr(end + 4);
      data = rest.data();
      size = rest.size();
    }
    // Nothing past the stated length is the answer's.
    if (length >= 0 && static_cast<long long>(reply->size + size) > length)
      size = static_cast<size_t>(length - static_cast<long long>(reply->size));
    if (reply->size + size >= reply->capacity) return PLAT_HTTP_TOO_BIG;
    std::memcpy(reply->body + reply->size, data, size);
    reply->size += size;
    reply->body[reply->size] = '\0';
  }
}

}  // namespace

PlatHttpError plat_http_post(const PlatHttpRequest& req, PlatHttpReply* reply) {
  if (const PlatHttpError refused = plat_http_start(req, reply)) return refused;
  if (std::strncmp(req.url, "https://", 8) == 0) return winhttp_post(req, reply);
  if (std::strncmp(req.url, "http://", 7) == 0) return winsock_post(req, reply);
  return PLAT_HTTP_BAD_URL;
}
