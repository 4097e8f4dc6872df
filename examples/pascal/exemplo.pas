// SPDX-License-Identifier: MIT
{ Exemplo em Free Pascal / Delphi: consulta o SAT, envia uma venda e cancela essa venda.

    exemplo CAMINHO_DA_BIBLIOTECA venda.xml

  Rode na pasta do SAT.ini (a biblioteca lê e grava SAT.ini e Log/ na pasta atual). }
program exemplo;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}
{$H+}
{$APPTYPE CONSOLE}

uses
  Classes, SysUtils, Tolvex;

const
  CodigoDeAtivacao = '12345678';

{ O campo Indice (a partir de 0) da resposta; vazio quando não existe. }
function Campo(const Resposta: RawByteString; Indice: Integer): RawByteString;
var
  I, Atual, Inicio: Integer;
begin
  Atual := 0;
  Inicio := 1;
  for I := 1 to Length(Resposta) + 1 do
    if (I > Length(Resposta)) or (Resposta[I] = '|') then
    begin
      if Atual = Indice then
        Exit(Copy(Resposta, Inicio, I - Inicio));
      Inc(Atual);
      Inicio := I + 1;
    end;
  Result := '';
end;

function QuantosCampos(const Resposta: RawByteString): Integer;
var
  I: Integer;
begin
  Result := 1;
  for I := 1 to Length(Resposta) do
    if Resposta[I] = '|' then
      Inc(Result);
end;

{ Mostra a resposta campo a campo; True quando o código de retorno é o esperado. }
function Mostrar(const Comando: string; const Resposta: RawByteString; const Esperado: string): Boolean;
var
  I, N: Integer;
  Linha: RawByteString;
begin
  if TolvexErroDaBiblioteca(Resposta) then
  begin
    WriteLn(Comando, ' erro da biblioteca: ', Resposta);
    Exit(False);
  end;
  N := QuantosCampos(Resposta);
  Linha := Comando + ' codigo=' + Campo(Resposta, 1) + ' campos=' + IntToStr(N);
  if Copy(Campo(Resposta, 8), 1, 3) = 'CFe' then
    Linha := Linha + ' chave=' + Campo(Resposta, 8);
  WriteLn(Linha);
  for I := 0 to N - 1 do
    WriteLn('  [', I, '] ', Copy(Campo(Resposta, I), 1, 60)); { o CF-e em Base64 cortado }
  Result := Campo(Resposta, 1) = Esperado;
end;

{ O conteúdo do arquivo, como bytes, sem as quebras de linha do fim. }
function LerArquivo(const Caminho: string): RawByteString;
var
  Arquivo: TFileStream;
begin
  Arquivo := TFileStream.Create(Caminho, fmOpenRead or fmShareDenyNone);
  try
    SetLength(Result, Arquivo.Size);
    if Arquivo.Size > 0 then
      Arquivo.ReadBuffer(Result[1], Arquivo.Size);
  finally
    Arquivo.Free;
  end;
  while (Length(Result) > 0) and (Result[Length(Result)] in [#10, #13]) do
    SetLength(Result, Length(Result) - 1);
end;

var
  Venda, Chave, Cancelamento, Resposta: RawByteString;
  Sessao: Integer;
  Ok: Boolean;
begin
  if ParamCount <> 2 then
  begin
    WriteLn(ErrOutput, 'uso: exemplo CAMINHO_DA_BIBLIOTECA venda.xml');
    Halt(2);
  end;
  if not TolvexCarregar(ParamStr(1)) then
  begin
    WriteLn(ErrOutput, 'não foi possível carregar ', ParamStr(1));
    Halt(1);
  end;
  Venda := LerArquivo(ParamStr(2));
  Randomize;
  Sessao := 100000 + Random(800000);

  { Cada texto devolvido é copiado na hora: a próxima chamada reutiliza o mesmo buffer. }
  Resposta := TolvexCopia(ConsultarSAT(Sessao));
  Ok := Mostrar('ConsultarSAT', Resposta, '08000');

  Resposta := TolvexCopia(EnviarDadosVenda(Sessao + 1, CodigoDeAtivacao, PAnsiChar(Venda)));
  Ok := Mostrar('EnviarDadosVenda', Resposta, '06000') and Ok;
  Chave := Campo(Resposta, 8); { chaveConsulta: a chave do CF-e emitido }

  Cancelamento := '<CFeCanc><infCFe chCanc="' + Chave + '"><ide><CNPJ>16716114000172</CNPJ>' +
    '<signAC>SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT</signAC><numeroCaixa>001</numeroCaixa>' +
    '</ide><emit/><dest/><total/></infCFe></CFeCanc>';
  Resposta := TolvexCopia(CancelarUltimaVenda(Sessao + 2, CodigoDeAtivacao, PAnsiChar(Chave),
    PAnsiChar(Cancelamento)));
  Ok := Mostrar('CancelarUltimaVenda', Resposta, '07000') and Ok;
  if not Ok then
    Halt(1);
end.
