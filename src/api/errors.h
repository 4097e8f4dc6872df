// SPDX-License-Identifier: MIT
// The result codes of the command session and the remote mode, the error texts a caller gets, and
// what each failure means (the port, link and file codes: state/errors.h).
// The same number can mean different things in different steps (-1002 is the busy lock of the
// session and a refused port setting); the texts, not the numbers, tell the failures apart.
#pragma once

#include "kvl_sat_utils/sat_utils_errors.h"
#include "kvl_utils/kvl_errors.h"
#include "state/errors.h"

// ------------------------------------------------------------------ the command session
enum : int {
  SAT_API_ERR_WIN_LOCK_CREATE = -1001,     // creating, opening or waiting for the named lock failed
  SAT_API_ERR_WIN_LOCK_BUSY = -1002,       // the named lock stayed taken for 3000 ms
  SAT_API_ERR_WIN_PORT_NO_COM = -2002,     // the port name holds no "COM"
  SAT_API_ERR_WIN_PORT_NUMBER = -2003,     // the number after "COM" is not above 0
  SAT_API_ERR_WIN_PORT_NO_HANDLE = -2004,  // the open reported success without an open handle
  SAT_API_ERR_CMD_TOO_LONG = -2005,        // the command would not fit the buffer: not sent
};

// The error texts, each written over the buffer from its start: the result ("%06d"), the
// reporting line and function (and, for a send failure, the port name first).
#define SAT_TXT_LOCK "SAT Erro[%06d]Win Falha ao Durante Lock do SAT L[%04d] F[%s] "
#define SAT_TXT_NO_DEVICE "SAT Erro[%06d]Win SAT Nao encontrado!!! L[%04d] F[%s] "
#define SAT_TXT_PORT "SAT Erro[%06d]Win Erro de Comunicacao com SAT L[%04d] F[%s] "
#define SAT_TXT_SETTINGS "SAT Erro[%06d]Win Falha ao Configurar Porta de Comunicacao com SAT L[%04d] F[%s] "
#define SAT_TXT_SEND_COM1 "SAT Erro[%06d]Win SAT Nao Encontrado L[%04d] F[%s] "
#define SAT_TXT_SEND "SAT Erro[%06d]Win Falha ao enviar Comando ao SAT[%s] L[%04d] F[%s] "
#define SAT_TXT_RECEIVE "SAT Erro[%06d]Win Falha ao receber resposta do  SAT L[%04d] F[%s] "
#define SAT_TXT_CMD_TOO_LONG "SAT Erro[%06d]Win Comando excede o tamanho maximo do SAT L[%04d] F[%s] "
#define SAT_TXT_INTERNAL "SAT Erro[%06d]Win Falha interna L[%04d] F[%s] "

// ------------------------------------------------------------------ the remote mode (a hub owns the SAT)
enum : int {
  SAT_API_ERR_HUB_UNREACHABLE = -6001,  // the hub was not reached: nothing was sent
  SAT_API_ERR_HUB_TOKEN = -6002,        // the hub refused the token (HTTP 401)
  SAT_API_ERR_HUB_FORBIDDEN = -6003,    // the hub does not allow this command to this client (HTTP 403)
  SAT_API_ERR_HUB_TIMEOUT = -6004,      // no complete answer within the command's time-out and [HUB] Timeout
  SAT_API_ERR_HUB_BUSY = -6005,         // the call waited longer than the hub's queue limit (HTTP 503)
  SAT_API_ERR_HUB_GARBAGE = -6006,      // what came back is not a hub's answer
  SAT_API_ERR_HUB_CONFIG = -6007,       // [HUB] Url unusable, or no HTTP client on this system
  SAT_API_ERR_HUB_LOST = -6008,         // the connection broke after the call went out
  SAT_API_ERR_HUB_TLS = -6009,          // the secure connection to the hub failed (certificate, protocol)
};

#define SAT_TXT_HUB_UNREACHABLE "SAT Erro[%06d]Win Hub nao encontrado[%s] L[%04d] F[%s] "
// The same code when the hub's address has the wrong scheme: nothing reached the hub's service.
#define SAT_TXT_HUB_WANTS_TLS "SAT Erro[%06d]Win Hub nao encontrado[%s] o Hub atende apenas https L[%04d] F[%s] "
#define SAT_TXT_HUB_NO_TLS "SAT Erro[%06d]Win Hub nao encontrado[%s] o Hub nao atende https L[%04d] F[%s] "
#define SAT_TXT_HUB_TOKEN "SAT Erro[%06d]Win Token recusado pelo Hub L[%04d] F[%s] "
#define SAT_TXT_HUB_FORBIDDEN "SAT Erro[%06d]Win Comando nao permitido pelo Hub L[%04d] F[%s] "
#define SAT_TXT_HUB_TIMEOUT "SAT Erro[%06d]Win Tempo esgotado aguardando resposta do Hub L[%04d] F[%s] "
#define SAT_TXT_HUB_BUSY "SAT Erro[%06d]Win Hub ocupado, fila de espera cheia L[%04d] F[%s] "
#define SAT_TXT_HUB_GARBAGE "SAT Erro[%06d]Win Resposta invalida do Hub L[%04d] F[%s] "
#define SAT_TXT_HUB_CONFIG "SAT Erro[%06d]Win Configuracao do Hub invalida L[%04d] F[%s] "
#define SAT_TXT_HUB_LOST "SAT Erro[%06d]Win Conexao com o Hub perdida durante o comando L[%04d] F[%s] "
#define SAT_TXT_HUB_TLS "SAT Erro[%06d]Win Falha na conexao segura com o Hub L[%04d] F[%s] "

// ------------------------------------------------------------------ the meanings, for people
// Every failure a caller can read in one of the texts above, in one row:
//   X(name, result code, error text, what happened, what to do)
// the two last in Portuguese, as tolvex-cli retorno shows them. A code that means different
// things in different steps has a row for each, told apart by its text. docs/erros.md shows each
// text with its cause and what to do (tests/docs/check_docs.py holds it to this table).
#define SAT_API_ERROR_TABLE(X)                                                                                          \
  X(RECEIVE, SAT_API_ERR_LINK, SAT_TXT_RECEIVE,                                                                         \
    "o SAT não respondeu dentro do tempo-limite do comando, ou a resposta chegou corrompida em três envios",            \
    "veja se o SAT está ligado e livre; aumente o tempo do comando em [SAT_TIMEOUT] no SAT.ini")                        \
  X(SEND_NO_ACK, SAT_API_ERR_LINK, SAT_TXT_SEND, "o SAT não confirmou (ACK) um pedaço do comando em 2 s",               \
    "veja o cabo e a porta; rode tolvex-cli diagnostico")                                                               \
  X(NO_DEVICE, SAT_API_ERR_WIN_DEV_NOT_FOUND, SAT_TXT_NO_DEVICE,                                                        \
    "nenhum SAT encontrado: nenhuma porta tem TOLVEX ou KRV-D40 no nome, e o emulador está desligado ([SAT_EMULATOR] " \
    "Enable=0) ou sem porta (SerialPortWindows vazio)",                                                                 \
    "ligue o SAT e confira o cabo USB, ou configure o emulador; rode tolvex-cli diagnostico")                           \
  X(PORT_NOT_OPENED, SAT_API_ERR_WIN_DEV_NOT_FOUND, SAT_TXT_PORT,                                                       \
    "a porta do SAT não abriu em três tentativas: quando o erro vem na hora, a porta não existe; depois de uns "     \
    "30 s, outro programa a está usando",                                                                               \
    "na hora: confira o cabo, FixarPorta e o link comN da porta; depois de uns 30 s: feche o programa que usa a "       \
    "porta (tolvex-cli diagnostico mostra quem a usa) ou, no Linux, ponha o usuário no grupo dialout")                  \
  X(LOCK_CREATE, SAT_API_ERR_WIN_LOCK_CREATE, SAT_TXT_LOCK,                                                             \
    "não foi possível criar o bloqueio nomeado que serializa o acesso ao SAT",                                          \
    "veja as permissões da pasta do bloqueio; rode tolvex-cli diagnostico")                                             \
  X(LOCK_BUSY, SAT_API_ERR_WIN_LOCK_BUSY, SAT_TXT_LOCK,                                                                 \
    "outro programa está falando com o SAT: o bloqueio ficou ocupado por 3 s",                                          \
    "espere o outro programa terminar e tente de novo; tolvex-cli diagnostico mostra quem tem o bloqueio")              \
  X(PORT_MODE, SAT_API_ERR_WIN_DEV_CONFIG, SAT_TXT_SETTINGS, "a porta recusou a configuração de linha (115200,n,8,1)",  \
    "veja se a porta é mesmo a do SAT (FixarPorta no SAT.ini)")                                                         \
  X(PORT_CONTROL_BLOCK, SAT_API_ERR_WIN_DEV_COMM_STATE, SAT_TXT_SETTINGS, "a porta recusou o bloco de controle (DCB)",  \
    "veja o driver da porta")                                                                                           \
  X(PORT_QUEUES, SAT_API_ERR_WIN_DEV_COMM_SETUP, SAT_TXT_SETTINGS, "a porta recusou os tamanhos das filas",             \
    "veja o driver da porta")                                                                                           \
  X(PORT_TIMEOUTS, SAT_API_ERR_WIN_DEV_COMM_TIMEOUTS, SAT_TXT_SETTINGS,                                                 \
    "a porta recusou os tempos-limite de leitura e escrita", "veja o driver da porta")                                  \
  X(SEND_NAK, SAT_API_ERR_WIN_DEV_COMM_NAK, SAT_TXT_SEND,                                                               \
    "o SAT respondeu NAK ao comando (soma de verificação errada no caminho)",                                           \
    "tente de novo; se repetir, troque o cabo")                                                                         \
  X(SEND_STALLED, SAT_API_ERR_WIN_DEV_COMM_WR_TIMEOUT, SAT_TXT_SEND,                                                    \
    "o envio do comando ficou parado por mais de 2 s",                                                                  \
    "veja o cabo e a porta; o SAT pode estar travado (desligue e ligue)")                                               \
  X(PORT_NO_COM, SAT_API_ERR_WIN_PORT_NO_COM, SAT_TXT_PORT,                                                             \
    "o nome da porta do emulador (SerialPortWindows) não contém COM, como o padrão CNCA0",                              \
    "use SerialPortWindows=COMn em [SAT_EMULATOR] no SAT.ini")                                                          \
  X(PORT_NUMBER, SAT_API_ERR_WIN_PORT_NUMBER, SAT_TXT_PORT,                                                             \
    "o número depois de COM no nome da porta não é maior que 0", "corrija o número da porta (COM1 ou acima)")           \
  X(PORT_NO_HANDLE, SAT_API_ERR_WIN_PORT_NO_HANDLE, SAT_TXT_PORT,                                                       \
    "a abertura da porta disse sucesso sem um identificador válido",                                                    \
    "tente de novo; se repetir, reinicie o computador")                                                                 \
  X(CMD_TOO_LONG, SAT_API_ERR_CMD_TOO_LONG, SAT_TXT_CMD_TOO_LONG,                                                       \
    "o comando, com a soma e o zero final, não cabe no buffer de 10 MiB: não foi enviado",                              \
    "reduza os dados (o CF-e aceita até 1.500 KB)")                                                                     \
  X(EMULATOR_INI_MISSING, INI_FILE_ERR_NOT_FOUND, SAT_TXT_NO_DEVICE,                                                    \
    "o emulador está ligado, mas o SAT.ini não existe ou está vazio ao ler SerialPortWindows",                          \
    "rode na pasta do programa de caixa, onde está o SAT.ini")                                                          \
  X(EMULATOR_INI_UNREADABLE, INI_FILE_ERR_OPEN, SAT_TXT_NO_DEVICE,                                                      \
    "o emulador está ligado, mas o SAT.ini não pôde ser aberto para ler SerialPortWindows",                             \
    "veja as permissões do SAT.ini")                                                                                    \
  X(EMULATOR_SECTION_MISSING, INI_FILE_ERR_SESSION_NOT_FOUND, SAT_TXT_NO_DEVICE,                                        \
    "o emulador está ligado, mas o SAT.ini não tem a seção [SAT_EMULATOR]",                                             \
    "acrescente [SAT_EMULATOR] com SerialPortWindows=COMn")                                                             \
  X(EMULATOR_PORT_KEY_MISSING, INI_FILE_ERR_ITEM_NOT_FOUND, SAT_TXT_NO_DEVICE,                                          \
    "o emulador está ligado, mas [SAT_EMULATOR] não tem a chave SerialPortWindows",                                     \
    "acrescente SerialPortWindows=COMn em [SAT_EMULATOR]")                                                              \
  X(HUB_UNREACHABLE, SAT_API_ERR_HUB_UNREACHABLE, SAT_TXT_HUB_UNREACHABLE,                                              \
    "modo remoto: o hub não atende no endereço de [HUB] Url (entre colchetes no texto); nada foi enviado",              \
    "confira se o tolvex-hub está rodando (systemctl status tolvex-hub), a Url, a rede e o firewall")                   \
  X(HUB_TOKEN, SAT_API_ERR_HUB_TOKEN, SAT_TXT_HUB_TOKEN,                                                                \
    "modo remoto: o hub recusou o token, ausente ou errado (HTTP 401); nada chegou ao SAT",                             \
    "confira Token em [HUB] no SAT.ini deste caixa e o token_sha256 dele na configuração do hub")                       \
  X(HUB_FORBIDDEN, SAT_API_ERR_HUB_FORBIDDEN, SAT_TXT_HUB_FORBIDDEN,                                                    \
    "modo remoto: este caixa não pode chamar esse comando (HTTP 403); nada chegou ao SAT",                              \
    "libere o comando na lista comandos do cliente na configuração do hub")                                             \
  X(HUB_TIMEOUT, SAT_API_ERR_HUB_TIMEOUT, SAT_TXT_HUB_TIMEOUT,                                                          \
    "modo remoto: nenhuma resposta completa dentro do tempo-limite do comando ([SAT_TIMEOUT]) mais [HUB] Timeout",      \
    "o comando pode ter chegado ao SAT: numa venda, consulte ConsultarUltimaSessaoFiscal antes de repetir; mantenha "   \
    "[SAT_TIMEOUT] igual no caixa e no hub")                                                                            \
  X(HUB_BUSY, SAT_API_ERR_HUB_BUSY, SAT_TXT_HUB_BUSY,                                                                   \
    "modo remoto: a chamada esperou na fila do hub mais que o limite dele (HTTP 503); não chegou ao SAT",               \
    "tente de novo; se acontece sempre, há caixas demais ou comandos longos para um SAT só")                            \
  X(HUB_GARBAGE, SAT_API_ERR_HUB_GARBAGE, SAT_TXT_HUB_GARBAGE,                                                          \
    "modo remoto: o que voltou não é resposta de um hub (outro serviço nessa porta, um proxy)",                         \
    "confira a Url em [HUB] (endereço e porta)")                                                                        \
  X(HUB_CONFIG, SAT_API_ERR_HUB_CONFIG, SAT_TXT_HUB_CONFIG,                                                             \
    "modo remoto: [HUB] Url vazia ou inutilizável, ou o sistema sem cliente HTTP (no Linux, sem a libcurl)",            \
    "corrija Url (http:// ou https://, endereço, porta); no Linux instale o pacote libcurl4")                           \
  X(HUB_LOST, SAT_API_ERR_HUB_LOST, SAT_TXT_HUB_LOST,                                                                   \
    "modo remoto: a conexão com o hub caiu depois que o comando saiu",                                                  \
    "o comando pode ter sido executado: numa venda, consulte ConsultarUltimaSessaoFiscal antes de repetir")             \
  X(HUB_TLS, SAT_API_ERR_HUB_TLS, SAT_TXT_HUB_TLS,                                                                      \
    "modo remoto (https://): a conexão segura com o hub falhou (certificado não confiável, nome diferente do "       \
    "certificado, protocolo)",                                                                                          \
    "instale o certificado do hub no sistema e use na Url o nome que o certificado traz")
