// SPDX-License-Identifier: MIT
// Declarações P/Invoke das dezessete funções da TOLVEX, para .NET (Windows) e Mono (Linux).
//
// O nome "TOLVEX" é o da DLL no Windows; no Linux, Exemplo.exe.config (dllmap) o leva a
// libtolvex.so. Convenção de chamada: StdCall, a da DLL de 32 bits do Windows (rode o programa
// como 32 bits: x86); compile com -define:TOLVEX_CDECL para a DLL cdecl. No Linux de 64 bits há uma
// só convenção e o atributo não muda nada.
//
// Cada função devolve o endereço de um buffer único dentro da biblioteca, válido só até a próxima
// chamada: os métodos de Tolvex copiam o texto na hora, com as chamadas serializadas por um lock,
// e passam os textos como UTF-8 (os bytes chegam ao SAT sem conversão).
using System;
using System.Runtime.InteropServices;
using System.Text;

public static class TolvexNativo {
  const string Dll = "TOLVEX";
#if TOLVEX_CDECL
  const CallingConvention Convencao = CallingConvention.Cdecl;
#else
  const CallingConvention Convencao = CallingConvention.StdCall;
#endif

  // Os textos vão como byte[] em UTF-8 terminado por zero (Tolvex.Utf8 os prepara).
  [DllImport(Dll, CallingConvention = Convencao)]
  public static extern IntPtr AtivarSAT(int numeroSessao, int subComando, byte[] codigoDeAtivacao, byte[] CNPJ,
                                        int cUF);
  [DllImport(Dll, CallingConvention = Convencao)]
  public static extern IntPtr ComunicarCertificadoICPBRASIL(int numeroSessao, byte[] codigoDeAtivacao,
                                                            byte[] certificado);
  [DllImport(Dll, CallingConvention = Convencao)]
  public static extern IntPtr EnviarDadosVenda(int numeroSessao, byte[] codigoDeAtivacao, byte[] dadosVenda);
  [DllImport(Dll, CallingConvention = Convencao)]
  public static extern IntPtr CancelarUltimaVenda(int numeroSessao, byte[] codigoDeAtivacao, byte[] chave,
                                                  byte[] dadosCancelamento);
  [DllImport(Dll, CallingConvention = Convencao)]
  public static extern IntPtr ConsultarSAT(int numeroSessao);
  [DllImport(Dll, CallingConvention = Convencao)]
  public static extern IntPtr TesteFimAFim(int numeroSessao, byte[] codigoDeAtivacao, byte[] dadosVenda);
  [DllImport(Dll, CallingConvention = Convencao)]
  public static extern IntPtr ConsultarStatusOperacional(int numeroSessao, byte[] codigoDeAtivacao);
  [DllImport(Dll, CallingConvention = Convencao)]
  public static extern IntPtr ConsultarNumeroSessao(int numeroSessao, byte[] codigoDeAtivacao, int cNumeroDeSessao);
  [DllImport(Dll, CallingConvention = Convencao)]
  public static extern IntPtr ConfigurarInterfaceDeRede(int numeroSessao, byte[] codigoDeAtivacao,
                                                        byte[] dadosConfiguracao);
  [DllImport(Dll, CallingConvention = Convencao)]
  public static extern IntPtr AssociarAssinatura(int numeroSessao, byte[] codigoDeAtivacao, byte[] CNPJvalue,
                                                 byte[] assinaturaCNPJs);
  [DllImport(Dll, CallingConvention = Convencao)]
  public static extern IntPtr ExtrairLogs(int numeroSessao, byte[] codigoDeAtivacao);
  [DllImport(Dll, CallingConvention = Convencao)]
  public static extern IntPtr BloquearSAT(int numeroSessao, byte[] codigoDeAtivacao);
  [DllImport(Dll, CallingConvention = Convencao)]
  public static extern IntPtr DesbloquearSAT(int numeroSessao, byte[] codigoDeAtivacao);
  [DllImport(Dll, CallingConvention = Convencao)]
  public static extern IntPtr TrocarCodigoDeAtivacao(int numeroSessao, byte[] codigoDeAtivacao, int opcao,
                                                     byte[] novoCodigo, byte[] confNovoCodigo);
  [DllImport(Dll, CallingConvention = Convencao)]
  public static extern IntPtr AtualizarSoftwareSAT(int numeroSessao, byte[] codigoDeAtivacao);
  [DllImport(Dll, CallingConvention = Convencao)]
  public static extern IntPtr ConsultarUltimaSessaoFiscal(int numeroSessao, byte[] codigoDeAtivacao);
  [DllImport(Dll, CallingConvention = Convencao)]
  public static extern IntPtr VersaoDllTolvex();
}

// Chamadas com cópia imediata da resposta, uma de cada vez no processo.
public static class Tolvex {
  static readonly object Trava = new object();

  // O texto em UTF-8, terminado por zero.
  public static byte[] Utf8(string texto) {
    return Encoding.UTF8.GetBytes((texto ?? "") + "\0");
  }

  // Copia o texto devolvido (bytes até o zero) e o decodifica de UTF-8.
  public static string Copia(IntPtr texto) {
    if (texto == IntPtr.Zero) return "";
    int n = 0;
    while (Marshal.ReadByte(texto, n) != 0) ++n;
    byte[] bytes = new byte[n];
    Marshal.Copy(texto, bytes, 0, n);
    return Encoding.UTF8.GetString(bytes);
  }

  // Faz a chamada sob o lock e copia a resposta antes de soltá-lo.
  public static string Chamar(Func<IntPtr> chamada) {
    lock (Trava) {
      return Copia(chamada());
    }
  }

  public static string ConsultarSAT(int sessao) {
    return Chamar(() => TolvexNativo.ConsultarSAT(sessao));
  }
  public static string EnviarDadosVenda(int sessao, string codigo, string dadosVenda) {
    return Chamar(() => TolvexNativo.EnviarDadosVenda(sessao, Utf8(codigo), Utf8(dadosVenda)));
  }
  public static string CancelarUltimaVenda(int sessao, string codigo, string chave, string dadosCancelamento) {
    return Chamar(() => TolvexNativo.CancelarUltimaVenda(sessao, Utf8(codigo), Utf8(chave), Utf8(dadosCancelamento)));
  }
  public static string VersaoDllTolvex() {
    return Chamar(() => TolvexNativo.VersaoDllTolvex());
  }

  // Verdadeiro para os textos de erro da própria biblioteca ("SAT Erro[...").
  public static bool ErroDaBiblioteca(string resposta) {
    return resposta.StartsWith("SAT Erro[", StringComparison.Ordinal);
  }
}
