// SPDX-License-Identifier: MIT
// As dezessete funções da TOLVEX pelo JNA (Java Native Access).
//
//   Tolvex sat = Tolvex.carregar("/caminho/para/libtolvex.so");   // ou TOLVEX.dll
//   String resposta = sat.consultarSAT(123456);                   // já copiada
//
// No Windows a DLL de 32 bits é stdcall: ela é carregada com a convenção de StdCallLibrary (numa
// JVM de 32 bits); a DLL cdecl, com carregar(caminho, true). Cada função devolve o endereço de um
// buffer único dentro da biblioteca, válido só até a próxima chamada: os métodos desta classe
// copiam o texto na hora, com as chamadas serializadas, e passam os textos como UTF-8 (os bytes
// chegam ao SAT sem conversão).
import com.sun.jna.Library;
import com.sun.jna.Native;
import com.sun.jna.Platform;
import com.sun.jna.Pointer;
import com.sun.jna.win32.StdCallLibrary;
import java.nio.charset.StandardCharsets;
import java.util.HashMap;
import java.util.Map;

public final class Tolvex {
  /** As declarações; os textos vão como byte[] em UTF-8 terminado por zero (utf8()). */
  public interface Nativa extends Library {
    Pointer AtivarSAT(int numeroSessao, int subComando, byte[] codigoDeAtivacao, byte[] CNPJ, int cUF);
    Pointer ComunicarCertificadoICPBRASIL(int numeroSessao, byte[] codigoDeAtivacao, byte[] certificado);
    Pointer EnviarDadosVenda(int numeroSessao, byte[] codigoDeAtivacao, byte[] dadosVenda);
    Pointer CancelarUltimaVenda(int numeroSessao, byte[] codigoDeAtivacao, byte[] chave, byte[] dadosCancelamento);
    Pointer ConsultarSAT(int numeroSessao);
    Pointer TesteFimAFim(int numeroSessao, byte[] codigoDeAtivacao, byte[] dadosVenda);
    Pointer ConsultarStatusOperacional(int numeroSessao, byte[] codigoDeAtivacao);
    Pointer ConsultarNumeroSessao(int numeroSessao, byte[] codigoDeAtivacao, int cNumeroDeSessao);
    Pointer ConfigurarInterfaceDeRede(int numeroSessao, byte[] codigoDeAtivacao, byte[] dadosConfiguracao);
    Pointer AssociarAssinatura(int numeroSessao, byte[] codigoDeAtivacao, byte[] CNPJvalue, byte[] assinaturaCNPJs);
    Pointer ExtrairLogs(int numeroSessao, byte[] codigoDeAtivacao);
    Pointer BloquearSAT(int numeroSessao, byte[] codigoDeAtivacao);
    Pointer DesbloquearSAT(int numeroSessao, byte[] codigoDeAtivacao);
    Pointer TrocarCodigoDeAtivacao(int numeroSessao, byte[] codigoDeAtivacao, int opcao, byte[] novoCodigo,
                                   byte[] confNovoCodigo);
    Pointer AtualizarSoftwareSAT(int numeroSessao, byte[] codigoDeAtivacao);
    Pointer ConsultarUltimaSessaoFiscal(int numeroSessao, byte[] codigoDeAtivacao);
    Pointer VersaoDllTolvex();
  }

  private final Nativa lib;

  private Tolvex(Nativa lib) {
    this.lib = lib;
  }

  public static Tolvex carregar(String caminho) {
    return carregar(caminho, false);
  }

  public static Tolvex carregar(String caminho, boolean cdecl) {
    Map<String, Object> opcoes = new HashMap<>();
    if (Platform.isWindows() && !cdecl)
      opcoes.put(Library.OPTION_CALLING_CONVENTION, StdCallLibrary.STDCALL_CONVENTION);
    return new Tolvex(Native.load(caminho, Nativa.class, opcoes));
  }

  /** O texto em UTF-8, terminado por zero. */
  public static byte[] utf8(String texto) {
    return ((texto == null ? "" : texto) + "\0").getBytes(StandardCharsets.UTF_8);
  }

  /** Uma cópia, decodificada de UTF-8, do texto devolvido. */
  private static String copia(Pointer texto) {
    return texto == null ? "" : texto.getString(0, "UTF-8");
  }

  public synchronized String consultarSAT(int sessao) {
    return copia(lib.ConsultarSAT(sessao));
  }

  public synchronized String enviarDadosVenda(int sessao, String codigo, String dadosVenda) {
    return copia(lib.EnviarDadosVenda(sessao, utf8(codigo), utf8(dadosVenda)));
  }

  public synchronized String cancelarUltimaVenda(int sessao, String codigo, String chave, String dadosCancelamento) {
    return copia(lib.CancelarUltimaVenda(sessao, utf8(codigo), utf8(chave), utf8(dadosCancelamento)));
  }

  public synchronized String versaoDllTolvex() {
    return copia(lib.VersaoDllTolvex());
  }

  /** As declarações, para as demais funções: chame-as dentro de synchronized (sat) e copie a resposta. */
  public Nativa nativa() {
    return lib;
  }

  /** Verdadeiro para os textos de erro da própria biblioteca ("SAT Erro[..."). */
  public static boolean erroDaBiblioteca(String resposta) {
    return resposta.startsWith("SAT Erro[");
  }
}
