// SPDX-License-Identifier: MIT
// The default SAT.ini: its exact text, written only when the file is missing or empty.
#include <algorithm>
#include <string>

#include "config/sat_ini.h"
#include "kvl_utils/ini_reader.h"
#include "support/test_support.h"

using tolvex_test::read_file;
using tolvex_test::text_mode;
using tolvex_test::write_file;

namespace {

class SatIni : public tolvex_test::ScratchDir {};

// The [SAT_TIMEOUT] block as users know it: the one check of the catalogue's built-in time-outs,
// which the default file is made from.
const char* const kTimeoutBlock =
    "\n[SAT_TIMEOUT]\n"
    "AtivarSAT                     =1800\n"
    "ComunicarCertificadoICPBRASIL = 300\n"
    "EnviarDadosVenda              =  30\n"
    "CancelarUltimaVenda           =  30\n"
    "ConsultarSAT                  =  10\n"
    "TesteFimAFim                  =  20\n"
    "ConsultarStatusOperacional    =  10\n"
    "ConsultarNumeroSessao         =  20\n"
    "ConfigurarInterfaceDeRede     =  20\n"
    "AssociarAssinatura            =1800\n"
    "AtualizarSoftwareSAT          =1800\n"
    "ExtrairLogs                   =  30\n"
    "BloquearSAT                   = 300\n"
    "DesbloquearSAT                =  20\n"
    "TrocarCodigoDeAtivacao        =  30\n"
    "ConsultarUltimaSessaoFiscal   =  20\n"
    "\n";

TEST_F(SatIni, DefaultFileLineByLine) {
  const int rc = CreateFile_TolvexIni();
  const std::string text = read_file("SAT.ini");
  EXPECT_EQ(rc, static_cast<int>(text.size()));
  EXPECT_EQ(text, text_mode(TolvexIniDefaultText()));
  const std::string lf = TolvexIniDefaultText();
  EXPECT_EQ(std::count(lf.begin(), lf.end(), '\n'), 57);
  EXPECT_EQ(
      lf.rfind("#\n# IMPORTANTE: Para fixar a porta adicione >> FixarPorta=<NomeDaPorta>\n#\n[SERIAL_PORT_CONFIG]\n",
               0),
      0u);
  EXPECT_NE(lf.find(kTimeoutBlock), std::string::npos);
  EXPECT_NE(lf.find("\nPathWindows=C:\\ProgramData\\Vorbanexo\\Cupons\\New\n"), std::string::npos);
  EXPECT_EQ(lf.substr(lf.size() - 12), "\nLogMode=1\n\n");
  EXPECT_EQ(lf.find("FixarPorta="), lf.find("FixarPorta=<"));  // only the comment names it

  // The reader finds every key of the written file.
  char value[64];
  ASSERT_EQ(KVL_GetIniFileValue("SAT.ini", "SAT_TIMEOUT", "ConsultarUltimaSessaoFiscal", value), 0);
  EXPECT_STREQ(value, "20");
  ASSERT_EQ(KVL_GetIniFileValue("SAT.ini", "SAT_EMULATOR", "SerialPortWindows", value), 0);
  EXPECT_STREQ(value, "CNCA0");
}

TEST_F(SatIni, ExistingFileIsLeftAlone) {
  write_file("SAT.ini", "[LOG]\nLogMode=5\n");
  EXPECT_EQ(CreateFile_TolvexIni(), 16);
  EXPECT_EQ(read_file("SAT.ini"), "[LOG]\nLogMode=5\n");
}

TEST_F(SatIni, EmptyFileIsWritten) {
  write_file("SAT.ini", "");
  EXPECT_GT(CreateFile_TolvexIni(), 0);
  EXPECT_EQ(read_file("SAT.ini"), text_mode(TolvexIniDefaultText()));
}

}  // namespace
