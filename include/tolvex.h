// SPDX-License-Identifier: MIT
/*
 * TOLVEX: the SAT-CF-e function set for a SAT device on a (virtual) serial port.
 *
 * Every function returns the address of one static buffer inside the library, holding the
 * device's '|'-separated answer or the library's own error text (which begins with "SAT Erro[").
 * The address is the same for every call, and for every thread of the process: its contents stay
 * valid only until the next call of any of these functions from any thread, so copy the answer
 * before the next call can start. Calls from several threads are taken one at a time (each call,
 * from the command to its answer and result file, runs whole before the next begins); a program
 * that calls from several threads must itself hold one lock of its own around each call and the
 * copy of its answer, or another thread's answer may be read. A null text argument is taken as
 * an empty text.
 *
 * Calling convention: stdcall in the 32-bit Windows DLL (cdecl when the DLL was built with the
 * option TOLVEX_CDECL; define TOLVEX_USE_CDECL to match), cdecl elsewhere. The DLL exports the
 * names undecorated.
 */
#ifndef TOLVEX_H
#define TOLVEX_H

#if defined(_WIN32)
#define TOLVEX_API
#if defined(TOLVEX_USE_CDECL)
#define TOLVEX_CALL __cdecl
#else
#define TOLVEX_CALL __stdcall
#endif
#else
#if defined(TOLVEX_BUILDING_LIBRARY)
#define TOLVEX_API __attribute__((visibility("default")))
#else
#define TOLVEX_API
#endif
#define TOLVEX_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

TOLVEX_API char* TOLVEX_CALL AtivarSAT(int numeroSessao, int subComando, const char* codigoDeAtivacao, const char* CNPJ,
                                       int cUF);
TOLVEX_API char* TOLVEX_CALL ComunicarCertificadoICPBRASIL(int numeroSessao, const char* codigoDeAtivacao,
                                                           const char* certificado);
TOLVEX_API char* TOLVEX_CALL EnviarDadosVenda(int numeroSessao, const char* codigoDeAtivacao, const char* dadosVenda);
TOLVEX_API char* TOLVEX_CALL CancelarUltimaVenda(int numeroSessao, const char* codigoDeAtivacao, const char* chave,
                                                 const char* dadosCancelamento);
TOLVEX_API char* TOLVEX_CALL ConsultarSAT(int numeroSessao);
TOLVEX_API char* TOLVEX_CALL TesteFimAFim(int numeroSessao, const char* codigoDeAtivacao, const char* dadosVenda);
TOLVEX_API char* TOLVEX_CALL ConsultarStatusOperacional(int numeroSessao, const char* codigoDeAtivacao);
TOLVEX_API char* TOLVEX_CALL ConsultarNumeroSessao(int numeroSessao, const char* codigoDeAtivacao, int cNumeroDeSessao);
TOLVEX_API char* TOLVEX_CALL ConfigurarInterfaceDeRede(int numeroSessao, const char* codigoDeAtivacao,
                                                       const char* dadosConfiguracao);
TOLVEX_API char* TOLVEX_CALL AssociarAssinatura(int numeroSessao, const char* codigoDeAtivacao, const char* CNPJvalue,
                                                const char* assinaturaCNPJs);
TOLVEX_API char* TOLVEX_CALL ExtrairLogs(int numeroSessao, const char* codigoDeAtivacao);
TOLVEX_API char* TOLVEX_CALL BloquearSAT(int numeroSessao, const char* codigoDeAtivacao);
TOLVEX_API char* TOLVEX_CALL DesbloquearSAT(int numeroSessao, const char* codigoDeAtivacao);
TOLVEX_API char* TOLVEX_CALL TrocarCodigoDeAtivacao(int numeroSessao, const char* codigoDeAtivacao, int opcao,
                                                    const char* novoCodigo, const char* confNovoCodigo);
TOLVEX_API char* TOLVEX_CALL AtualizarSoftwareSAT(int numeroSessao, const char* codigoDeAtivacao);
TOLVEX_API char* TOLVEX_CALL ConsultarUltimaSessaoFiscal(int numeroSessao, const char* codigoDeAtivacao);
TOLVEX_API char* TOLVEX_CALL VersaoDllTolvex(void);

#ifdef __cplusplus
}
#endif

#endif /* TOLVEX_H */
