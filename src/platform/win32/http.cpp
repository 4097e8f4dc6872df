// Win32 HTTP client: WinHTTP (winhttp.dll, a system DLL), synchronous, no proxy.
#include "platform/backend.h"

#include <windows.h>
#include <winhttp.h>

#include <cstdio>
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
      return PLAT_HTTP_TIMEOUT;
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

PlatHttpError plat_backend_http_post(const PlatHttpRequest& req, PlatHttpReply* reply) {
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
  WinHttpSetTimeouts(session.h, ms, ms, ms, ms);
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
