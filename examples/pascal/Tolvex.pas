// SPDX-License-Identifier: MIT
{ Declarações das dezessete funções da TOLVEX para Free Pascal e Delphi, com carga dinâmica.

    if not TolvexCarregar('TOLVEX.dll') then ...      (libtolvex.so no Linux)
    Resposta := TolvexCopia(ConsultarSAT(123456));    (copie o texto na hora)

  Convenção de chamada: stdcall na DLL de 32 bits do Windows; cdecl no Linux e na DLL compilada
  com TOLVEX_CDECL (defina TOLVEX_CDECL também no projeto que usa esta unit).

  Cada função devolve o endereço de um buffer único dentro da biblioteca, válido só até a próxima
  chamada de qualquer função: copie o texto com TolvexCopia antes de chamar outra. Não chame as
  funções de duas threads ao mesmo tempo. Os textos passam como bytes, sem conversão: envie
  UTF-8 (UTF8String / RawByteString), como os SAT esperam. }
unit Tolvex;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}
{$H+}
{$IFDEF MSWINDOWS}{$IFNDEF TOLVEX_CDECL}{$DEFINE TOLVEX_STDCALL}{$ENDIF}{$ENDIF}

interface

type
  TAtivarSAT = function(numeroSessao, subComando: Integer; codigoDeAtivacao, CNPJ: PAnsiChar;
    cUF: Integer): PAnsiChar; {$IFDEF TOLVEX_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};
  TComunicarCertificadoICPBRASIL = function(numeroSessao: Integer; codigoDeAtivacao,
    certificado: PAnsiChar): PAnsiChar; {$IFDEF TOLVEX_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};
  TEnviarDadosVenda = function(numeroSessao: Integer; codigoDeAtivacao,
    dadosVenda: PAnsiChar): PAnsiChar; {$IFDEF TOLVEX_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};
  TCancelarUltimaVenda = function(numeroSessao: Integer; codigoDeAtivacao, chave,
    dadosCancelamento: PAnsiChar): PAnsiChar; {$IFDEF TOLVEX_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};
  TConsultarSAT = function(numeroSessao: Integer): PAnsiChar;
    {$IFDEF TOLVEX_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};
  TTesteFimAFim = function(numeroSessao: Integer; codigoDeAtivacao,
    dadosVenda: PAnsiChar): PAnsiChar; {$IFDEF TOLVEX_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};
  TConsultarStatusOperacional = function(numeroSessao: Integer;
    codigoDeAtivacao: PAnsiChar): PAnsiChar; {$IFDEF TOLVEX_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};
  TConsultarNumeroSessao = function(numeroSessao: Integer; codigoDeAtivacao: PAnsiChar;
    cNumeroDeSessao: Integer): PAnsiChar; {$IFDEF TOLVEX_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};
  TConfigurarInterfaceDeRede = function(numeroSessao: Integer; codigoDeAtivacao,
    dadosConfiguracao: PAnsiChar): PAnsiChar; {$IFDEF TOLVEX_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};
  TAssociarAssinatura = function(numeroSessao: Integer; codigoDeAtivacao, CNPJvalue,
    assinaturaCNPJs: PAnsiChar): PAnsiChar; {$IFDEF TOLVEX_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};
  TExtrairLogs = function(numeroSessao: Integer; codigoDeAtivacao: PAnsiChar): PAnsiChar;
    {$IFDEF TOLVEX_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};
  TBloquearSAT = function(numeroSessao: Integer; codigoDeAtivacao: PAnsiChar): PAnsiChar;
    {$IFDEF TOLVEX_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};
  TDesbloquearSAT = function(numeroSessao: Integer; codigoDeAtivacao: PAnsiChar): PAnsiChar;
    {$IFDEF TOLVEX_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};
  TTrocarCodigoDeAtivacao = function(numeroSessao: Integer; codigoDeAtivacao: PAnsiChar;
    opcao: Integer; novoCodigo, confNovoCodigo: PAnsiChar): PAnsiChar;
    {$IFDEF TOLVEX_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};
  TAtualizarSoftwareSAT = function(numeroSessao: Integer; codigoDeAtivacao: PAnsiChar): PAnsiChar;
    {$IFDEF TOLVEX_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};
  TConsultarUltimaSessaoFiscal = function(numeroSessao: Integer;
    codigoDeAtivacao: PAnsiChar): PAnsiChar; {$IFDEF TOLVEX_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};
  TVersaoDllTolvex = function: PAnsiChar; {$IFDEF TOLVEX_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};

var
  AtivarSAT: TAtivarSAT;
  ComunicarCertificadoICPBRASIL: TComunicarCertificadoICPBRASIL;
  EnviarDadosVenda: TEnviarDadosVenda;
  CancelarUltimaVenda: TCancelarUltimaVenda;
  ConsultarSAT: TConsultarSAT;
  TesteFimAFim: TTesteFimAFim;
  ConsultarStatusOperacional: TConsultarStatusOperacional;
  ConsultarNumeroSessao: TConsultarNumeroSessao;
  ConfigurarInterfaceDeRede: TConfigurarInterfaceDeRede;
  AssociarAssinatura: TAssociarAssinatura;
  ExtrairLogs: TExtrairLogs;
  BloquearSAT: TBloquearSAT;
  DesbloquearSAT: TDesbloquearSAT;
  TrocarCodigoDeAtivacao: TTrocarCodigoDeAtivacao;
  AtualizarSoftwareSAT: TAtualizarSoftwareSAT;
  ConsultarUltimaSessaoFiscal: TConsultarUltimaSessaoFiscal;
  VersaoDllTolvex: TVersaoDllTolvex;

{ Carrega a biblioteca do caminho dado e liga as dezessete funções; False quando a biblioteca não
  carrega ou falta alguma função. }
function TolvexCarregar(const Caminho: string): Boolean;
{ Uma cópia, em UTF-8, do texto devolvido por uma das funções. }
function TolvexCopia(Texto: PAnsiChar): RawByteString;
{ Verdadeiro para os textos de erro da própria biblioteca ("SAT Erro[..."). }
function TolvexErroDaBiblioteca(const Resposta: RawByteString): Boolean;

implementation

uses
{$IFDEF FPC}
  dynlibs,
{$ELSE}
  Windows,
{$ENDIF}
  SysUtils;

var
  Biblioteca: {$IFDEF FPC}TLibHandle{$ELSE}HMODULE{$ENDIF} = 0;
  Faltando: Boolean;

procedure Ligar(var Funcao; const Nome: string);
begin
{$IFDEF FPC}
  Pointer(Funcao) := GetProcedureAddress(Biblioteca, AnsiString(Nome));
{$ELSE}
  Pointer(Funcao) := GetProcAddress(Biblioteca, PAnsiChar(AnsiString(Nome)));
{$ENDIF}
  if Pointer(Funcao) = nil then
    Faltando := True;
end;

function TolvexCarregar(const Caminho: string): Boolean;
begin
{$IFDEF FPC}
  Biblioteca := LoadLibrary(Caminho);
{$ELSE}
  Biblioteca := LoadLibrary(PChar(Caminho));
{$ENDIF}
  if Biblioteca = 0 then
    Exit(False);
  Faltando := False;
  Ligar(AtivarSAT, 'AtivarSAT');
  Ligar(ComunicarCertificadoICPBRASIL, 'ComunicarCertificadoICPBRASIL');
  Ligar(EnviarDadosVenda, 'EnviarDadosVenda');
  Ligar(CancelarUltimaVenda, 'CancelarUltimaVenda');
  Ligar(ConsultarSAT, 'ConsultarSAT');
  Ligar(TesteFimAFim, 'TesteFimAFim');
  Ligar(ConsultarStatusOperacional, 'ConsultarStatusOperacional');
  Ligar(ConsultarNumeroSessao, 'ConsultarNumeroSessao');
  Ligar(ConfigurarInterfaceDeRede, 'ConfigurarInterfaceDeRede');
  Ligar(AssociarAssinatura, 'AssociarAssinatura');
  Ligar(ExtrairLogs, 'ExtrairLogs');
  Ligar(BloquearSAT, 'BloquearSAT');
  Ligar(DesbloquearSAT, 'DesbloquearSAT');
  Ligar(TrocarCodigoDeAtivacao, 'TrocarCodigoDeAtivacao');
  Ligar(AtualizarSoftwareSAT, 'AtualizarSoftwareSAT');
  Ligar(ConsultarUltimaSessaoFiscal, 'ConsultarUltimaSessaoFiscal');
  Ligar(VersaoDllTolvex, 'VersaoDllTolvex');
  Result := not Faltando;
end;

function TolvexCopia(Texto: PAnsiChar): RawByteString;
begin
  Result := '';
  if Texto <> nil then
    SetString(Result, Texto, StrLen(Texto));
  SetCodePage(Result, CP_UTF8, False);
end;

function TolvexErroDaBiblioteca(const Resposta: RawByteString): Boolean;
begin
  Result := Copy(Resposta, 1, 9) = 'SAT Erro[';
end;

end.
