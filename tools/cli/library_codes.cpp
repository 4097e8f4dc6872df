// SPDX-License-Identifier: MIT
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
     "a porta do SAT não abriu em três tentativas: quando o erro vem na hora, a porta não existe; depois de uns "
     "30 s, outro programa a está usando",
     "na hora: confira o cabo, FixarPorta e o link comN da porta; depois de uns 30 s: feche o programa que usa a "
     "porta (tolvex-cli diagnostico mostra quem a usa) ou, no Linux, ponha o usuário no grupo dialout"},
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
    {-3000, "Parametro Invalido",
     "uma função auxiliar recebeu uma linha do catálogo de comandos que não existe (nenhuma das dezessete funções "
     "devolve este texto)",
     "veja o programa que chamou a função auxiliar"},
    {-3000, "Numero de Argumentos",
     "uma função auxiliar recebeu um número de campos negativo (nenhuma das dezessete funções devolve este texto)",
     "veja o programa que chamou a função auxiliar"},
    {-6001, "Hub nao encontrado",
     "modo remoto: o hub não atende no endereço de [HUB] Url (entre colchetes no texto); nada foi enviado",
     "confira se o tolvex-hub está rodando (systemctl status tolvex-hub), a Url, a rede e o firewall"},
    {-6002, "Token", "modo remoto: o hub recusou o token, ausente ou errado (HTTP 401); nada chegou ao SAT",
     "confira Token em [HUB] no SAT.ini deste caixa e o token_sha256 dele na configuração do hub"},
    {-6003, "nao permitido", "modo remoto: este caixa não pode chamar esse comando (HTTP 403); nada chegou ao SAT",
     "libere o comando na lista comandos do cliente na configuração do hub"},
    {-6004, "Tempo esgotado",
     "modo remoto: nenhuma resposta completa dentro do tempo-limite do comando ([SAT_TIMEOUT]) mais [HUB] Timeout",
     "o comando pode ter chegado ao SAT: numa venda, consulte ConsultarUltimaSessaoFiscal antes de repetir; mantenha "
     "[SAT_TIMEOUT] igual no caixa e no hub"},
    {-6005, "ocupado",
     "modo remoto: a chamada esperou na fila do hub mais que o limite dele (HTTP 503); não chegou ao SAT",
     "tente de novo; se acontece sempre, há caixas demais ou comandos longos para um SAT só"},
    {-6006, "Resposta invalida",
     "modo remoto: o que voltou não é resposta de um hub (outro serviço nessa porta, um proxy)",
     "confira a Url em [HUB] (endereço e porta)"},
    {-6007, "Configuracao",
     "modo remoto: [HUB] Url vazia ou inutilizável, ou o sistema sem cliente HTTP (no Linux, sem a libcurl)",
     "corrija Url (http:// ou https://, endereço, porta); no Linux instale o pacote libcurl4"},
    {-6008, "perdida", "modo remoto: a conexão com o hub caiu depois que o comando saiu",
     "o comando pode ter sido executado: numa venda, consulte ConsultarUltimaSessaoFiscal antes de repetir"},
    {-6009, "conexao segura",
     "modo remoto (https://): a conexão segura com o hub falhou (certificado não confiável, nome diferente do "
     "certificado, protocolo)",
     "instale o certificado do hub no sistema e use na Url o nome que o certificado traz"},
    {-1101, "", "a resposta não tem nenhum '|': é um texto de erro da própria biblioteca, não do SAT",
     "leia o texto: o código entre colchetes diz o que falhou"},
};

// A port that does not open: the error text is the same whether the port is missing or held, but
// the time tells them apart. A missing port fails at once; a held one is tried three times with a
// 10 s pause after each (about 30 s), so a failure within the first pause cannot be a held port.
constexpr long kHeldPortMs = 10000;
const LibraryCode kPortMissing = {
    -1000, "Erro de Comunicacao",
    "a porta do SAT não existe: a abertura falhou na hora (no Linux, o link comN falta ou aponta para um "
    "dispositivo que sumiu)",
    "confira o cabo, FixarPorta e o link comN da porta; rode tolvex-cli diagnostico"};
const LibraryCode kPortHeld = {
    -1000, "Erro de Comunicacao",
    "a porta do SAT não abriu em três tentativas de 10 s: outro programa a está usando (no Linux, também o "
    "usuário fora do grupo dialout, sem permissão no dispositivo)",
    "feche o programa que usa a porta (tolvex-cli diagnostico mostra quem a usa); no Linux, ponha o usuário no "
    "grupo dialout"};

}  // namespace

std::vector<const LibraryCode*> library_code_meanings(int code, const std::string& text, long elapsed_ms) {
  std::vector<const LibraryCode*> all, marked;
  for (const LibraryCode& c : kCodes) {
    if (c.code != code) continue;
    all.push_back(&c);
    if (!text.empty() && *c.mark && text.find(c.mark) != std::string::npos) marked.push_back(&c);
  }
  if (elapsed_ms >= 0 && marked.size() == 1 && std::string(marked[0]->mark) == kPortMissing.mark &&
      code == kPortMissing.code)
    return {elapsed_ms < kHeldPortMs ? &kPortMissing : &kPortHeld};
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
