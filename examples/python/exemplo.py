# SPDX-License-Identifier: MIT
"""Exemplo em Python: consulta o SAT, envia uma venda e cancela essa venda.

    python3 exemplo.py CAMINHO_DA_BIBLIOTECA venda.xml

Rode na pasta do SAT.ini (a biblioteca lê e grava SAT.ini e Log/ na pasta atual).
"""

import random
import sys

from tolvex import Tolvex, erro_da_biblioteca

CODIGO_DE_ATIVACAO = "12345678"

CANCELAMENTO = (
    '<CFeCanc><infCFe chCanc="{chave}"><ide><CNPJ>16716114000172</CNPJ><signAC>SGR-SAT SISTEMA DE GESTAO E '
    "RETAGUARDA DO SAT</signAC><numeroCaixa>001</numeroCaixa></ide><emit/><dest/><total/></infCFe></CFeCanc>"
)


def mostrar(comando, resposta, esperado):
    """Mostra a resposta campo a campo; verdadeiro quando o código de retorno é o esperado."""
    if erro_da_biblioteca(resposta):
        print(f"{comando} erro da biblioteca: {resposta}")
        return False
    campos = resposta.split("|")
    codigo = campos[1] if len(campos) > 1 else ""
    linha = f"{comando} codigo={codigo} campos={len(campos)}"
    if len(campos) > 8 and campos[8].startswith("CFe"):
        linha += f" chave={campos[8]}"
    print(linha)
    for i, valor in enumerate(campos):
        print(f"  [{i}] {valor[:60]}")  # campos longos (o CF-e em Base64) cortados
    return codigo == esperado


def main():
    if len(sys.argv) != 3:
        print("uso: exemplo.py CAMINHO_DA_BIBLIOTECA venda.xml", file=sys.stderr)
        return 2
    sat = Tolvex(sys.argv[1])
    with open(sys.argv[2], encoding="utf-8") as f:
        venda = f.read().rstrip("\r\n")  # uma quebra de linha iria dentro do comando
    sessao = random.randint(100000, 899999)
    ok = mostrar("ConsultarSAT", sat.ConsultarSAT(sessao), "08000")

    resposta = sat.EnviarDadosVenda(sessao + 1, CODIGO_DE_ATIVACAO, venda)
    ok = mostrar("EnviarDadosVenda", resposta, "06000") and ok
    campos = resposta.split("|")
    chave = campos[8] if len(campos) > 8 else ""  # chaveConsulta: a chave do CF-e emitido

    resposta = sat.CancelarUltimaVenda(sessao + 2, CODIGO_DE_ATIVACAO, chave, CANCELAMENTO.format(chave=chave))
    ok = mostrar("CancelarUltimaVenda", resposta, "07000") and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
