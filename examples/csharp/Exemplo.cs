// SPDX-License-Identifier: MIT
// Exemplo em C#: consulta o SAT, envia uma venda e cancela essa venda.
//
//   mono Exemplo.exe venda.xml          (Windows: Exemplo.exe venda.xml, ao lado de TOLVEX.dll)
//
// Rode na pasta do SAT.ini (a biblioteca lê e grava SAT.ini e Log/ na pasta atual).
using System;
using System.IO;
using System.Text;

public static class Exemplo {
  const string CodigoDeAtivacao = "12345678";

  // Mostra a resposta campo a campo; true quando o código de retorno é o esperado.
  static bool Mostrar(string comando, string resposta, string esperado) {
    if (Tolvex.ErroDaBiblioteca(resposta)) {
      Console.WriteLine(comando + " erro da biblioteca: " + resposta);
      return false;
    }
    string[] campos = resposta.Split('|');
    string codigo = campos.Length > 1 ? campos[1] : "";
    string linha = comando + " codigo=" + codigo + " campos=" + campos.Length;
    if (campos.Length > 8 && campos[8].StartsWith("CFe", StringComparison.Ordinal)) linha += " chave=" + campos[8];
    Console.WriteLine(linha);
    for (int i = 0; i < campos.Length; ++i)  // campos longos (o CF-e em Base64) cortados
      Console.WriteLine("  [" + i + "] " + (campos[i].Length > 60 ? campos[i].Substring(0, 60) : campos[i]));
    return codigo == esperado;
  }

  public static int Main(string[] args) {
    if (args.Length != 1) {
      Console.Error.WriteLine("uso: Exemplo.exe venda.xml");
      return 2;
    }
    Console.OutputEncoding = new UTF8Encoding(false);
    string venda = File.ReadAllText(args[0], Encoding.UTF8).TrimEnd('\r', '\n');
    int sessao = new Random().Next(100000, 900000);

    bool ok = Mostrar("ConsultarSAT", Tolvex.ConsultarSAT(sessao), "08000");

    string resposta = Tolvex.EnviarDadosVenda(sessao + 1, CodigoDeAtivacao, venda);
    ok = Mostrar("EnviarDadosVenda", resposta, "06000") && ok;
    string[] campos = resposta.Split('|');
    string chave = campos.Length > 8 ? campos[8] : "";  // chaveConsulta: a chave do CF-e emitido

    string cancelamento = "<CFeCanc><infCFe chCanc=\"" + chave + "\"><ide><CNPJ>16716114000172</CNPJ>" +
                          "<signAC>SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT</signAC><numeroCaixa>001</numeroCaixa>" +
                          "</ide><emit/><dest/><total/></infCFe></CFeCanc>";
    resposta = Tolvex.CancelarUltimaVenda(sessao + 2, CodigoDeAtivacao, chave, cancelamento);
    ok = Mostrar("CancelarUltimaVenda", resposta, "07000") && ok;
    return ok ? 0 : 1;
  }
}
