// The library's own result codes.
#include "library_codes.h"

#include <cstdlib>

namespace {

const LibraryCode kCodes[] = {
    {-1, "receber resposta",
     "o SAT não respondeu dentro do tempo-limite do comando, ou a resposta chegou corrompida em três envios",
     "veja se o SAT está ligado e livre; aumente o tempo do comando em [SAT_TIMEOUT] no SAT.ini"},
    {-1, "enviar Comando", "o SAT não confirmou (ACK) um pedaço do comando em 2 s",
     "veja o cabo e a porta; rode tolvex-cli diagnostico"},
    {-1000, "Nao encontrado",
     "nenhum SAT encontrado: nenhuma porta tem TOLVEX ou KRV-D40 no nome, e o emulador está desligado "
     "([SAT_EMULATOR] Enable=0) ou sem porta (SerialPortWindows vazio)",
     "ligue o SAT e confira o cabo USB, ou configure o emulador; rode tolvex-cli diagnostico"},
    {-1000, "Erro de Comunicacao",
     "a porta do SAT não abriu em três tentativas: ela não existe ou outro programa a está usando",
     "feche o programa que usa a porta; rode tolvex-cli diagnostico para ver quem a usa"},
    {-1001, "Lock", "não foi possível criar o bloqueio nomeado que serializa o acesso ao SAT",
     "veja as permissões da pasta do bloqueio; rode tolvex-cli diagnostico"},
    {-1002, "Lock", "outro programa está falando com o SAT: o bloqueio ficou ocupado por 3 s",
     "espere o outro programa terminar e tente de novo; tolvex-cli diagnostico mostra quem tem o bloqueio"},
    {-1002, "Configurar", "a porta recusou a configuração de linha (115200,n,8,1)",
     "veja se a porta é mesmo a do SAT (FixarPorta no SAT.ini)"},
    {-1003, "Configurar", "a porta recusou o bloco de controle (DCB)", "veja o driver da porta"},
    {-1004, "Configurar", "a porta recusou os tamanhos das filas", "veja o driver da porta"},
    {-1005, "Configurar", "a porta recusou os tempos-limite de leitura e escrita", "veja o driver da porta"},
    {-1005, "enviar Comando", "o SAT respondeu NAK ao comando (soma de verificação errada no caminho)",
     "tente de novo; se repetir, troque o cabo"},
    {-1007, "enviar Comando", "o envio do comando ficou parado por mais de 2 s",
     "veja o cabo e a porta; o SAT pode estar travado (desligue e ligue)"},
    {-2002, "Erro de Comunicacao",
     "o nome da porta do emulador (SerialPortWindows) não contém COM, como o padrão CNCA0",
     "use SerialPortWindows=COMn em [SAT_EMULATOR] no SAT.ini"},
    {-2003, "Erro de Comunicacao", "o número depois de COM no nome da porta não é maior que 0",
     "corrija o número da porta (COM1 ou acima)"},
    {-2004, "Erro de Comunicacao", "a abertura da porta disse sucesso sem um identificador válido",
     "tente de novo; se repetir, reinicie o computador"},
    {-2005, "excede", "o comando, com a soma e o zero final, não cabe no buffer de 10 MiB: não foi enviado",
     "reduza os dados (o CF-e aceita até 1.500 KB)"},
    {-301, "Nao encontrado", "o emulador está ligado, mas o SAT.ini não existe ou está vazio ao ler SerialPortWindows",
     "rode na pasta do programa de caixa, onde está o SAT.ini"},
    {-302, "Nao encontrado", "o emulador está ligado, mas o SAT.ini não pôde ser aberto para ler SerialPortWindows",
     "veja as permissões do SAT.ini"},
    {-304, "Nao encontrado", "o emulador está ligado, mas o SAT.ini não tem a seção [SAT_EMULATOR]",
     "acrescente [SAT_EMULATOR] com SerialPortWindows=COMn"},
    {-305, "Nao encontrado", "o emulador está ligado, mas [SAT_EMULATOR] não tem a chave SerialPortWindows",
     "acrescente SerialPortWindows=COMn em [SAT_EMULATOR]"},
    {-1101, "", "a resposta não tem nenhum '|': é um texto de erro da própria biblioteca, não do SAT",
     "leia o texto: o código entre colchetes diz o que falhou"},
};

}  // namespace

std::vector<const LibraryCode*> library_code_meanings(int code, const std::string& text) {
  std::vector<const LibraryCode*> all, marked;
  for (const LibraryCode& c : kCodes) {
    if (c.code != code) continue;
    all.push_back(&c);
    if (!text.empty() && *c.mark && text.find(c.mark) != std::string::npos) marked.push_back(&c);
  }
  return marked.empty() ? all : marked;
}

bool library_error_code(const std::string& text, int* code) {
  static const char kHead[] = "SAT Erro[";
  if (text.compare(0, sizeof kHead - 1, kHead) != 0) return false;
  char* end = nullptr;
  const long v = std::strtol(text.c_str() + sizeof kHead - 1, &end, 10);
  if (*end != ']') return false;
  *code = static_cast<int>(v);
  return true;
}
