// SPDX-License-Identifier: MIT
// Exemplo em Java (JNA): consulta o SAT, envia uma venda e cancela essa venda.
//
//   java -cp .:/usr/share/java/jna.jar Exemplo CAMINHO_DA_BIBLIOTECA venda.xml
//
// Rode na pasta do SAT.ini (a biblioteca lê e grava SAT.ini e Log/ na pasta atual).
import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.concurrent.ThreadLocalRandom;

public final class Exemplo {
  private static final String CODIGO_DE_ATIVACAO = "12345678";
  private static final PrintStream saida = new PrintStream(System.out, true, StandardCharsets.UTF_8);

  /** Mostra a resposta campo a campo; true quando o código de retorno é o esperado. */
  private static boolean mostrar(String comando, String resposta, String esperado) {
    if (Tolvex.erroDaBiblioteca(resposta)) {
      saida.println(comando + " erro da biblioteca: " + resposta);
      return false;
    }
    String[] campos = resposta.split("\\|", -1);
    String codigo = campos.length > 1 ? campos[1] : "";
    String linha = comando + " codigo=" + codigo + " campos=" + campos.length;
    if (campos.length > 8 && campos[8].startsWith("CFe")) linha += " chave=" + campos[8];
    saida.println(linha);
    for (int i = 0; i < campos.length; ++i) // campos longos (o CF-e em Base64) cortados
      saida.println("  [" + i + "] " + (campos[i].length() > 60 ? campos[i].substring(0, 60) : campos[i]));
    return codigo.equals(esperado);
  }

  public static void main(String[] args) throws IOException {
    if (args.length != 2) {
      System.err.println("uso: Exemplo CAMINHO_DA_BIBLIOTECA venda.xml");
      System.exit(2);
    }
    Tolvex sat = Tolvex.carregar(args[0]);
    String venda = new String(Files.readAllBytes(Paths.get(args[1])), StandardCharsets.UTF_8).stripTrailing();
    int sessao = ThreadLocalRandom.current().nextInt(100000, 900000);

    boolean ok = mostrar("ConsultarSAT", sat.consultarSAT(sessao), "08000");

    String resposta = sat.enviarDadosVenda(sessao + 1, CODIGO_DE_ATIVACAO, venda);
    ok = mostrar("EnviarDadosVenda", resposta, "06000") && ok;
    String[] campos = resposta.split("\\|", -1);
    String chave = campos.length > 8 ? campos[8] : ""; // chaveConsulta: a chave do CF-e emitido

    String cancelamento = "<CFeCanc><infCFe chCanc=\"" + chave + "\"><ide><CNPJ>16716114000172</CNPJ>"
        + "<signAC>SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT</signAC><numeroCaixa>001</numeroCaixa>"
        + "</ide><emit/><dest/><total/></infCFe></CFeCanc>";
    resposta = sat.cancelarUltimaVenda(sessao + 2, CODIGO_DE_ATIVACAO, chave, cancelamento);
    ok = mostrar("CancelarUltimaVenda", resposta, "07000") && ok;
    System.exit(ok ? 0 : 1);
  }
}
