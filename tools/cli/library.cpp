// SPDX-License-Identifier: MIT
// The library as tolvex-cli loads it.
#include "library.h"

#include <cstdlib>
#include <cstring>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

#define CORE(fn) reinterpret_cast<void*>(&fn)
const ExportInfo kExports[] = {
    {"AtivarSAT", "iissi", CORE(AtivarSAT)},
    {"ComunicarCertificadoICPBRASIL", "iss", CORE(ComunicarCertificadoICPBRASIL)},
    {"EnviarDadosVenda", "iss", CORE(EnviarDadosVenda)},
    {"CancelarUltimaVenda", "isss", CORE(CancelarUltimaVenda)},
    {"ConsultarSAT", "i", CORE(ConsultarSAT)},
    {"TesteFimAFim", "iss", CORE(TesteFimAFim)},
    {"ConsultarStatusOperacional", "is", CORE(ConsultarStatusOperacional)},
    {"ConsultarNumeroSessao", "isi", CORE(ConsultarNumeroSessao)},
    {"ConfigurarInterfaceDeRede", "iss", CORE(ConfigurarInterfaceDeRede)},
    {"AssociarAssinatura", "isss", CORE(AssociarAssinatura)},
    {"ExtrairLogs", "is", CORE(ExtrairLogs)},
    {"BloquearSAT", "is", CORE(BloquearSAT)},
    {"DesbloquearSAT", "is", CORE(DesbloquearSAT)},
    {"TrocarCodigoDeAtivacao", "isiss", CORE(TrocarCodigoDeAtivacao)},
    {"AtualizarSoftwareSAT", "is", CORE(AtualizarSoftwareSAT)},
    {"ConsultarUltimaSessaoFiscal", "is", CORE(ConsultarUltimaSessaoFiscal)},
    {"VersaoDllTolvex", "", CORE(VersaoDllTolvex)},
};
#undef CORE

using F0 = char*(TOLVEX_CALL*)();
using Fi = char*(TOLVEX_CALL*)(int);
using Fis = char*(TOLVEX_CALL*)(int, const char*);
using Fiss = char*(TOLVEX_CALL*)(int, const char*, const char*);
using Fisss = char*(TOLVEX_CALL*)(int, const char*, const char*, const char*);
using Fisi = char*(TOLVEX_CALL*)(int, const char*, int);
using Fiissi = char*(TOLVEX_CALL*)(int, int, const char*, const char*, int);
using Fisiss = char*(TOLVEX_CALL*)(int, const char*, int, const char*, const char*);

}  // namespace

const ExportInfo* find_export(const char* name) {
  for (const ExportInfo& e : kExports)
    if (std::strcmp(e.name, name) == 0) return &e;
  return nullptr;
}

char* invoke(void* fn, const std::string& sig, const std::vector<Arg>& a) {
  if (sig.empty()) return reinterpret_cast<F0>(fn)();
  if (sig == "i") return reinterpret_cast<Fi>(fn)(a[0].i);
  if (sig == "is") return reinterpret_cast<Fis>(fn)(a[0].i, a[1].text());
  if (sig == "iss") return reinterpret_cast<Fiss>(fn)(a[0].i, a[1].text(), a[2].text());
  if (sig == "isss") return reinterpret_cast<Fisss>(fn)(a[0].i, a[1].text(), a[2].text(), a[3].text());
  if (sig == "isi") return reinterpret_cast<Fisi>(fn)(a[0].i, a[1].text(), a[2].i);
  if (sig == "iissi") return reinterpret_cast<Fiissi>(fn)(a[0].i, a[1].i, a[2].text(), a[3].text(), a[4].i);
  if (sig == "isiss") return reinterpret_cast<Fisiss>(fn)(a[0].i, a[1].text(), a[2].i, a[3].text(), a[4].text());
  return nullptr;
}

std::string library_next_to_program() {
  std::string self;
#if defined(_WIN32)
  char path[MAX_PATH * 2] = "";
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  if (n > 0 && n < sizeof path) self.assign(path, n);
  const char* name = "TOLVEX.dll";
  const char* seps = "\\/";
#else
  char path[4096] = "";
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n > 0) self.assign(path, static_cast<size_t>(n));
  const char* name = "libtolvex.so";
  const char* seps = "/";
#endif
  const size_t slash = self.find_last_of(seps);
  const std::string beside = slash == std::string::npos ? name : self.substr(0, slash + 1) + name;
#if !defined(_WIN32)
  // An installed tolvex-cli (bin/) and its library (lib/): the library of the same installation,
  // wherever its prefix is, else the system's search by the SONAME.
  if (access(beside.c_str(), F_OK) != 0) {
    const std::string installed = self.substr(0, slash + 1) + TOLVEX_CLI_LIBDIR_REL + "/libtolvex.so.2";
    return slash != std::string::npos && access(installed.c_str(), F_OK) == 0 ? installed : "libtolvex.so.2";
  }
#endif
  return beside;
}
