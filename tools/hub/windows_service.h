// SPDX-License-Identifier: MIT
// tolvex-hub.exe as a Windows service (tolvex-hub): installed and removed from the command line,
// run by the service control manager, its working folder %ProgramData%\TOLVEX.
#pragma once

#include <functional>
#include <string>

class HttpServer;

using HubServe = int (*)(const std::string& config_path, bool service, const std::function<void(HttpServer&)>& running);

// --instalar-servico: the service, started automatically, running "tolvex-hub.exe --servico
// --config <config_path>" as LocalService. Exit code for main.
int service_install(const std::string& config_path);
// --remover-servico: stops the service when it runs, then removes it.
int service_remove();
// Hands the process to the service control manager, which runs `serve`, when the manager started
// it (with --servico, or with no argument, as an installer may register it); else
// *not_a_service, at once.
int service_run(const std::string& config_path, HubServe serve, bool* not_a_service);
