// SPDX-License-Identifier: MIT
// Every result code of the library core, with its name and, where the caller gets one, its text.
// The same number can mean different things in different steps (-1002 is the busy lock of the
// session and a refused port setting); the texts, not the numbers, tell the failures apart.
#pragma once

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

// ------------------------------------------------------------------ the serial port
enum : int {
  SAT_API_ERR_WIN_DEV_NOT_FOUND = -1000,      // open: no port path, or not opened in three attempts
  SAT_API_ERR_WIN_DEV_COMM_CLOSE = -1001,     // close: the system refused to close the handle
  SAT_API_WRN_WIN_DEV_COMM_CLOSED = 1001,     // close: there was nothing to close (a warning)
  SAT_API_ERR_WIN_DEV_CONFIG = -1002,         // configure: the mode text was refused
  SAT_API_ERR_WIN_DEV_COMM_STATE = -1003,     // configure: the device control block was refused
  SAT_API_ERR_WIN_DEV_COMM_SETUP = -1004,     // configure: the queue sizes were refused
  SAT_API_ERR_WIN_DEV_COMM_TIMEOUTS = -1005,  // configure: the timeouts were refused
};

// ------------------------------------------------------------------ the frames on the wire
enum : int {
  SAT_API_ERR_LINK = -1,                        // no ACK or NAK in time; the answer not received
  SAT_API_ERR_WIN_DEV_COMM_NAK = -1005,         // send: the SAT answered NAK (the number of -1005 above)
  SAT_API_ERR_WIN_DEV_COMM_WR_TIMEOUT = -1007,  // send: a piece made no progress for over 2000 ms
};

// ------------------------------------------------------------------ files and discovery
enum : int {
  SAT_API_ERR_WIN_FILE_NOT_FOUND = -1102,  // the Log sweep found nothing; the protocol log did not open
  SAT_API_ERR_FIXED_PORT_NULL = -5002,     // the fixed-port lookup was given no buffer
};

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
