// SPDX-License-Identifier: MIT
#include "kvl_sat_utils/ret_codes.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr const char* D = "SAT->AC";
constexpr const char* kBusy = "SAT em processamento. Tente novamente";
constexpr const char* kUnknown = "Erro desconhecido";
constexpr const char* kSession = "numero de sessao invalido";
constexpr const char* kBadCode = "Codigo de ativacao invalido";
constexpr const char* kNotActive = "SAT ainda nao ativado";
constexpr const char* kSefazComm = "Erro de comunicacao com a SEFAZ";
}  // namespace

const CodRetSAT tCodRetSAT[] = {
    // AtivarSAT
    {"AtivarSAT", 4000, D, "SAT Ativado Corretamente"},
    {"AtivarSAT", 4001, D, "Erro na criacao do certificado"},
    {"AtivarSAT", 4002, D, "SEFAZ nao reconhece este SAT (CNPJ invalido)"},
    {"AtivarSAT", 4003, D, "SAT ja ativado ou pendente de Vinculacaoo do AC"},
    {"AtivarSAT", 4004, D, "SAT com uso cessado"},
    {"AtivarSAT", 4005, D, kSefazComm},
    {"AtivarSAT", 4006, D, "CSR ICP-BRASIL criado com sucesso"},
    {"AtivarSAT", 4007, D, "Erro na criacao do CSR ICP-BRASIL"},
    {"AtivarSAT", 4097, D, "Número de sessão inválido"},
    {"AtivarSAT", 4098, D, kBusy},
    {"AtivarSAT", 4099, D, "Erro desconhecido na ativacao"},
    {"AtivarSAT", 4129, D, "Ativacao rejeitada: CNPJ do contribuinte invalido"},
    {"AtivarSAT", 4200, D, "Ativacao rejeitada: certificado invalido"},
    {"AtivarSAT", 4219, D, "Ativacao rejeitada: CNPJ do emitente nao confere"},
    {"AtivarSAT", 4239, D, "Ativacao rejeitada: versao do leiaute nao suportada"},
    {"AtivarSAT", 4241, D, "Ativacao rejeitada: contribuinte nao autorizado"},
    {"AtivarSAT", 4250, D, "Ativacao rejeitada: UF do contribuinte nao confere"},
    {"AtivarSAT", 4251, D, "Ativacao rejeitada: numero de serie do SAT nao confere"},
    {"AtivarSAT", 4255, D, "Ativacao rejeitada: SAT ja vinculado a outro contribuinte"},
    // ComunicarCertificadoICPBRASIL
    {"ComunicarCertificadoICPBRASIL", 5000, D, "Certificado transmitido com Sucesso"},
    {"ComunicarCertificadoICPBRASIL", 5001, D, kBadCode},
    {"ComunicarCertificadoICPBRASIL", 5002, D, "Certificado invalido"},
    {"ComunicarCertificadoICPBRASIL", 5003, D, kSefazComm},
    {"ComunicarCertificadoICPBRASIL", 5097, D, "Número de sessao inválido"},
    {"ComunicarCertificadoICPBRASIL", 5098, D, kBusy},
    {"ComunicarCertificadoICPBRASIL", 5099, D, kUnknown},
    // EnviarDadosVenda
    {"EnviarDadosVenda", 6000, D, "Emitido com sucesso + conteudo notas"},
    {"EnviarDadosVenda", 6001, D, kBadCode},
    {"EnviarDadosVenda", 6002, D, kNotActive},
    {"EnviarDadosVenda", 6003, D, "SAT nao vinculado ao AC"},
    {"EnviarDadosVenda", 6004, D, "Vinculacao do AC nao confere"},
    {"EnviarDadosVenda", 6005, D, "Tamanho do CF-e-SAT superior a 1.500KB"},
    {"EnviarDadosVenda", 6006, D, "SAT bloqueado pelo contribuinte"},
    {"EnviarDadosVenda", 6007, D, "SAT bloqueado pela SEFAZ"},
    {"EnviarDadosVenda", 6008, D, "SAT bloqueado por falta de comunicacao"},
    {"EnviarDadosVenda", 6009, D, "SAT bloqueado, codigo de ativacao incorreto"},
    {"EnviarDadosVenda", 6010, D, "Erro de validacao do conteudo"},
    {"EnviarDadosVenda", 6011, D, "Erro na emissao do CF-e-SAT"},
    {"EnviarDadosVenda", 6097, D, "Número de sessao invalido"},
    {"EnviarDadosVenda", 6098, D, kBusy},
    {"EnviarDadosVenda", 6099, D, kUnknown},
    // CancelarUltimaVenda
    {"CancelaUltimaVenda", 7000, D, "Cupom cancelado com sucesso + conteúdo CFe-SAT cancelado"},
    {"CancelaUltimaVenda", 7001, D, kBadCode},
    {"CancelaUltimaVenda", 7002, D, "Cupom invalido"},
    {"CancelaUltimaVenda", 7004, D, "CF-e-SAT do cupom nao corresponde a ultima venda"},
    {"CancelaUltimaVenda", 7006, D, "SAT bloqueado pelo contribuinte"},
    {"CancelaUltimaVenda", 7007, D, "SAT bloqueado pela SEFAZ"},
    {"CancelaUltimaVenda", 7008, D, "SAT bloqueado por falta de comunicacao"},
    {"CancelaUltimaVenda", 7009, D, "SAT bloqueado, codigo de ativacao incorreto"},
    {"CancelaUltimaVenda", 7010, D, "Erro de validacao do conteudo"},
    {"CancelaUltimaVenda", 7011, D, "Prazo de cancelamento esgotado"},
    {"CancelaUltimaVenda", 7097, D, kSession},
    {"CancelaUltimaVenda", 7098, D, kBusy},
    {"CancelaUltimaVenda", 7099, D, kUnknown},
    // ConsultarSAT
    {"ConsultarSAT", 8000, D, "SAT em operacao"},
    {"ConsultarSAT", 8097, D, kSession},
    {"ConsultarSAT", 8098, D, kBusy},
    {"ConsultarSAT", 8099, D, kUnknown},
    // TesteFimAFim
    {"TesteFimAFim", 9000, D, "Emitido com sucesso"},
    {"TesteFimAFim", 9001, D, kBadCode},
    {"TesteFimAFim", 9002, D, kNotActive},
    {"TesteFimAFim", 9097, D, kSession},
    {"TesteFimAFim", 9098, D, kBusy},
    {"TesteFimAFim", 9099, D, kUnknown},
    // ConsultarStatusOperacional
    {"ConsultarStatusOperacional", 10000, D, "Resposta com Sucesso"},
    {"ConsultarStatusOperacional", 10001, D, kBadCode},
    {"ConsultarStatusOperacional", 10097, D, kSession},
    {"ConsultarStatusOperacional", 10098, D, kBusy},
    {"ConsultarStatusOperacional", 10099, D, kUnknown},
    // ConsultarNumeroSessao
    {"ConsultarNumeroSessao", 11000, D, "etorno da sessao processada ***cod especifico"},
    {"ConsultarNumeroSessao", 11001, D, kBadCode},
    {"ConsultarNumeroSessao", 11002, D, kNotActive},
    {"ConsultarNumeroSessao", 11003, D, "Sessao nao existe"},
    {"ConsultarNumeroSessao", 11097, D, kSession},
    {"ConsultarNumeroSessao", 11098, D, kBusy},
    {"ConsultarNumeroSessao", 11099, D, kUnknown},
    // ConfigurarInterfaceDeRede
    {"ConfigurarInterfaceDeRede", 12000, D, "Rede Configurada com Sucesso"},
    {"ConfigurarInterfaceDeRede", 12001, D, kBadCode},
    {"ConfigurarInterfaceDeRede", 12002, D, "Erro na formacao do arquivo de configuracao"},
    {"ConfigurarInterfaceDeRede", 12097, D, kSession},
    {"ConfigurarInterfaceDeRede", 12098, D, kBusy},
    {"ConfigurarInterfaceDeRede", 12099, D, kUnknown},
    // AssociarAssinatura
    {"AssociarAssinatura", 13000, D, "Assinatura do AC Registrada"},
    {"AssociarAssinatura", 13001, D, kSefazComm},
    {"AssociarAssinatura", 13002, D, "Assinatura fora do padrao informado"},
    {"AssociarAssinatura", 13003, D, "CNPJ da empresa desenvolvedora nao confere"},
    {"AssociarAssinatura", 13004, D, "CNPJ do contribuinte nao confere"},
    {"AssociarAssinatura", 13005, D, "SAT nao ativado ou bloqueado"},
    {"AssociarAssinatura", 13007, D, "Assinatura rejeitada pela SEFAZ"},
    {"AssociarAssinatura", 13097, D, kSession},
    {"AssociarAssinatura", 13098, D, kBusy},
    {"AssociarAssinatura", 13099, D, kUnknown},
    // AtualizarSoftwareSAT
    {"AtualizarSoftwareSAT", 14000, D, "Software Atualizado com Sucesso"},
    {"AtualizarSoftwareSAT", 14001, D, kBadCode},
    {"AtualizarSoftwareSAT", 14002, D, "Atualizacao em andamento"},
    {"AtualizarSoftwareSAT", 14003, D, "Erro na atualizacao"},
    {"AtualizarSoftwareSAT", 14004, D, "Arquivo de atualizacao invalido"},
    {"AtualizarSoftwareSAT", 14098, D, kBusy},
    {"AtualizarSoftwareSAT", 14099, D, kUnknown},
    // ExtrairLogs
    {"ExtrairLogs", 15000, D, "Transferencia completa"},
    {"ExtrairLogs", 15001, D, kBadCode},
    {"ExtrairLogs", 15002, D, "Transferencia em andamento"},
    {"ExtrairLogs", 15097, D, kSession},
    {"ExtrairLogs", 15098, D, kBusy},
    {"ExtrairLogs", 15099, D, kUnknown},
    // BloquearSAT
    {"BloquearSAT", 16000, D, "Equipamento SAT bloqueado com sucesso"},
    {"BloquearSAT", 16001, D, kBadCode},
    {"BloquearSAT", 16002, D, "Equipamento SAT ja esta bloqueado"},
    {"BloquearSAT", 16003, D, kSefazComm},
    {"BloquearSAT", 16004, D, "Nao existe parametrizacao de bloqueio disponivel"},
    {"BloquearSAT", 16097, D, kSession},
    {"BloquearSAT", 16098, D, kBusy},
    {"BloquearSAT", 16099, D, kUnknown},
    // DesbloquearSAT
    {"DesbloquearSAT", 17000, D, "Equipamento SAT desbloqueado com sucesso"},
    {"DesbloquearSAT", 17001, D, kBadCode},
    {"DesbloquearSAT", 17002, D, "SAT bloqueado pelo contribuinte. Verifique configuracies na SEFAZ "},
    {"DesbloquearSAT", 17003, D, "SAT bloqueado pela SEFAZ"},
    {"DesbloquearSAT", 17004, D, "Equipamento SAT nao esta bloqueado"},
    {"DesbloquearSAT", 17005, D, kSefazComm},
    {"DesbloquearSAT", 17006, D, "SAT bloqueado, codigo de ativacao incorreto"},
    {"DesbloquearSAT", 17007, D, "Desbloqueio nao autorizado"},
    {"DesbloquearSAT", 17097, D, kSession},
    {"DesbloquearSAT", 17098, D, kBusy},
    {"DesbloquearSAT", 17099, D, kUnknown},
    // TrocarCodigoDeAtivacao
    {"TrocarCodigoDeAtivacao", 18000, D, "Ccdigo de ativacao alterado com sucesso"},
    {"TrocarCodigoDeAtivacao", 18001, D, kBadCode},
    {"TrocarCodigoDeAtivacao", 18002, D, "Codigo de ativacao de emergencia incorreto"},
    {"TrocarCodigoDeAtivacao", 18097, D, kSession},
    {"TrocarCodigoDeAtivacao", 18098, D, kBusy},
    {"TrocarCodigoDeAtivacao", 18099, D, kUnknown},
    // ConsultarUltimaSessaoFiscal
    {"ConsultarUltimaSessaoFiscal", 19000, D, "Retorno da sessão processada ***codigo especifico"},
    {"ConsultarUltimaSessaoFiscal", 19001, D, kBadCode},
    {"ConsultarUltimaSessaoFiscal", 19002, D, kNotActive},
    {"ConsultarUltimaSessaoFiscal", 19003, D, "Nenhuma sessao fiscal registrada"},
    {"ConsultarUltimaSessaoFiscal", 19097, D, kSession},
    {"ConsultarUltimaSessaoFiscal", 19098, D, kBusy},
    {"ConsultarUltimaSessaoFiscal", 19099, D, kUnknown},
    {"ConsultarUltimaSessaoFiscal", 19100, D, "Nao Existe esse erro"},
    // end row
    {nullptr, SAT_RET_CODE_END, nullptr, nullptr},
};
const int SAT_RET_CODE_ROWS = static_cast<int>(sizeof tCodRetSAT / sizeof tCodRetSAT[0]) - 1;

const CodRetSAT* SAT_FindRetCode(int iCodRet) {
  for (const CodRetSAT* row = tCodRetSAT; row->iCodRet != SAT_RET_CODE_END; ++row)
    if (row->iCodRet == iCodRet) return row;
  return nullptr;
}

const char* SAT_GetRetCodeMsg(int iCodRet, char* pcText) {
  if (iCodRet == SAT_RET_CODE_NONE) return "";
  if (iCodRet < 0) {
    if (!pcText) return "";
    // Cut a long text in place: the first 97 characters and "..>".
    if (std::strlen(pcText) > static_cast<size_t>(SAT_RET_MSG_MAX)) std::memcpy(pcText + SAT_RET_MSG_MAX - 3, "..>", 4);
    return pcText;
  }
  if (const CodRetSAT* row = SAT_FindRetCode(iCodRet)) return row->pcMsg;
  static char strNotFound[64];
  std::snprintf(strNotFound, sizeof strNotFound,
                iCodRet == 0 ? "SAT Codigo Retorno[%05d] Ignorar....." : "SAT Codigo Retorno[%05d] Desconhecido",
                iCodRet);
  return strNotFound;
}
