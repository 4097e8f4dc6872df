// SPDX-License-Identifier: MIT
// The hub as a Windows service, through the service control manager's own calls.
#ifdef _WIN32
#include "windows_service.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "http_server.h"

namespace {

const wchar_t kName[] = L"tolvex-hub";
const wchar_t kDisplayName[] = L"TOLVEX Hub";
const wchar_t kDescription[] = L"Compartilha o SAT deste computador com os PDVs da loja por HTTP (tolvex-hub).";

std::wstring widen(const std::string& s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  std::wstring w(n > 0 ? static_cast<size_t>(n) : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, &w[0], n);
  w.resize(w.size() - 1);
  return w;
}

// %ProgramData%\TOLVEX, made when missing.
std::wstring data_folder() {
  wchar_t base[MAX_PATH] = {0};
  const DWORD n = GetEnvironmentVariableW(L"ProgramData", base, MAX_PATH);
  std::wstring folder = (n > 0 && n < MAX_PATH) ? std::wstring(base) : std::wstring(L"C:\\ProgramData");
  folder += L"\\TOLVEX";
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

// Says why `what` failed (`known_text` for the error `known`); the exit code for main.
int failed(const char* what, DWORD known = 0, const char* known_text = nullptr) {
  const DWORD e = GetLastError();
  if (known && e == known)
    std::fprintf(stderr, "tolvex-hub: %s\n", known_text);
  else if (e == ERROR_ACCESS_DENIED)
    std::fprintf(stderr, "tolvex-hub: %s: acesso negado (execute como administrador)\n", what);
  else
    std::fprintf(stderr, "tolvex-hub: %s: erro %lu do Windows\n", what, static_cast<unsigned long>(e));
  return 1;
}

// The service control manager's handles, closed on every path.
struct ServiceHandle {
  SC_HANDLE h;
  explicit ServiceHandle(SC_HANDLE handle) : h(handle) {}
  ~ServiceHandle() {
    if (h) CloseServiceHandle(h);
  }
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
};

// The running service's state, for the control handler.
SERVICE_STATUS_HANDLE g_status_handle = nullptr;
std::atomic<HttpServer*> g_server{nullptr};
std::atomic<bool> g_stop_asked{false};
std::string g_config_path;
HubServe g_serve = nullptr;

void report(DWORD state, DWORD exit_code = NO_ERROR) {
  SERVICE_STATUS st = {};
  st.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  st.dwCurrentState = state;
  st.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  st.dwWin32ExitCode = exit_code == NO_ERROR ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
  st.dwServiceSpecificExitCode = exit_code;
  st.dwWaitHint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : 30000;
  SetServiceStatus(g_status_handle, &st);
}

DWORD WINAPI on_control(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      report(SERVICE_STOP_PENDING);
      g_stop_asked = true;
      if (HttpServer* s = g_server.load()) s->stop();
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI service_main(DWORD, LPWSTR*) {
  g_status_handle = RegisterServiceCtrlHandlerExW(kName, on_control, nullptr);
  if (!g_status_handle) return;
  report(SERVICE_START_PENDING);
  SetCurrentDirectoryW(data_folder().c_str());
  const int rc = g_serve(g_config_path, true, [](HttpServer& server) {
    g_server = &server;
    report(SERVICE_RUNNING);
    if (g_stop_asked) server.stop();  // a stop that came while the hub started
  });
  g_server = nullptr;
  report(SERVICE_STOPPED, static_cast<DWORD>(rc));
}

}  // namespace

int service_install(const std::string& config_path) {
  wchar_t exe[MAX_PATH] = {0};
  if (!GetModuleFileNameW(nullptr, exe, MAX_PATH)) return failed("caminho do programa");
  const std::wstring folder = data_folder();
  // The service starts elsewhere: the configuration is named by its full path.
  wchar_t full[MAX_PATH] = {0};
  const std::wstring given = widen(config_path);
  const DWORD n = GetFullPathNameW(given.c_str(), MAX_PATH, full, nullptr);
  const std::wstring config = n > 0 && n < MAX_PATH ? std::wstring(full) : given;
  const std::wstring command = L"\"" + std::wstring(exe) + L"\" --servico --config \"" + config + L"\"";
  ServiceHandle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
  if (!scm.h) return failed("gerenciador de serviços");
  ServiceHandle svc(CreateServiceW(scm.h, kName, kDisplayName, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                   SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr, nullptr,
                                   L"NT AUTHORITY\\LocalService", nullptr));
  if (!svc.h)
    return failed("instalar o serviço tolvex-hub", ERROR_SERVICE_EXISTS,
                  "o serviço tolvex-hub já está instalado (remova com --remover-servico)");
  SERVICE_DESCRIPTIONW description = {const_cast<wchar_t*>(kDescription)};
  ChangeServiceConfig2W(svc.h, SERVICE_CONFIG_DESCRIPTION, &description);
  std::printf("tolvex-hub: serviço tolvex-hub instalado (início automático)\n");
  std::printf("  configuração: %ls\n  pasta de trabalho: %ls\n  iniciar agora: sc start tolvex-hub\n", config.c_str(),
              folder.c_str());
  return 0;
}

int service_remove() {
  ServiceHandle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!scm.h) return failed("gerenciador de serviços");
  ServiceHandle svc(OpenServiceW(scm.h, kName, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
  if (!svc.h)
    return failed("abrir o serviço tolvex-hub", ERROR_SERVICE_DOES_NOT_EXIST,
                  "o serviço tolvex-hub não está instalado");
  SERVICE_STATUS st = {};
  if (ControlService(svc.h, SERVICE_CONTROL_STOP, &st)) {
    // Up to 30 s for the call that runs to finish.
    for (int i = 0; i < 300 && QueryServiceStatus(svc.h, &st) && st.dwCurrentState != SERVICE_STOPPED; ++i) Sleep(100);
  }
  if (!DeleteService(svc.h)) return failed("remover o serviço tolvex-hub");
  std::printf("tolvex-hub: serviço tolvex-hub removido\n");
  return 0;
}

int service_run(const std::string& config_path, HubServe serve, bool* not_a_service) {
  g_config_path = config_path;
  g_serve = serve;
  *not_a_service = false;
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(kName), service_main}, {nullptr, nullptr}};
  if (StartServiceCtrlDispatcherW(table)) return 0;
  if (GetLastError() == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
    *not_a_service = true;
    return 0;
  }
  return failed("iniciar como serviço");
}
#endif
