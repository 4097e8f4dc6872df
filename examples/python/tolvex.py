# SPDX-License-Identifier: MIT
"""Acesso à biblioteca TOLVEX (libtolvex.so / TOLVEX.dll) pelo ctypes.

    from tolvex import Tolvex
    sat = Tolvex("/caminho/para/libtolvex.so")
    resposta = sat.ConsultarSAT(123456)          # str, já copiada
    campos = resposta.split("|")

Cada chamada devolve uma cópia (str, ou bytes com as funções *_bytes) do texto que a biblioteca
deixou no seu buffer único: a próxima chamada reutiliza esse buffer. As chamadas são
serializadas por um lock, pois a biblioteca não aceita chamadas sobrepostas no mesmo processo.

Os textos vão à biblioteca como UTF-8 (os bytes passam sem conversão até o SAT) e as respostas
voltam decodificadas de UTF-8.
"""

import ctypes
import sys
import threading

_TEXTO = ctypes.c_char_p
_INT = ctypes.c_int

# As dezessete funções exportadas e os tipos dos seus parâmetros, na ordem.
ASSINATURAS = {
    "AtivarSAT": (_INT, _INT, _TEXTO, _TEXTO, _INT),
    "ComunicarCertificadoICPBRASIL": (_INT, _TEXTO, _TEXTO),
    "EnviarDadosVenda": (_INT, _TEXTO, _TEXTO),
    "CancelarUltimaVenda": (_INT, _TEXTO, _TEXTO, _TEXTO),
    "ConsultarSAT": (_INT,),
    "TesteFimAFim": (_INT, _TEXTO, _TEXTO),
    "ConsultarStatusOperacional": (_INT, _TEXTO),
    "ConsultarNumeroSessao": (_INT, _TEXTO, _INT),
    "ConfigurarInterfaceDeRede": (_INT, _TEXTO, _TEXTO),
    "AssociarAssinatura": (_INT, _TEXTO, _TEXTO, _TEXTO),
    "ExtrairLogs": (_INT, _TEXTO),
    "BloquearSAT": (_INT, _TEXTO),
    "DesbloquearSAT": (_INT, _TEXTO),
    "TrocarCodigoDeAtivacao": (_INT, _TEXTO, _INT, _TEXTO, _TEXTO),
    "AtualizarSoftwareSAT": (_INT, _TEXTO),
    "ConsultarUltimaSessaoFiscal": (_INT, _TEXTO),
    "VersaoDllTolvex": (),
}


class Tolvex:
    """A biblioteca carregada. `cdecl=True` para a DLL de 32 bits compilada com cdecl."""

    def __init__(self, caminho, cdecl=False):
        if sys.platform == "win32" and not cdecl:
            self._lib = ctypes.WinDLL(caminho)  # stdcall
        else:
            self._lib = ctypes.CDLL(caminho)
        self._lock = threading.Lock()
        for nome, parametros in ASSINATURAS.items():
            funcao = getattr(self._lib, nome)
            funcao.argtypes = parametros
            funcao.restype = ctypes.c_void_p  # o endereço; o texto é copiado com ctypes.string_at

    def chamar_bytes(self, nome, *argumentos):
        """Chama a função `nome` e devolve o texto devolvido, copiado, como bytes."""
        convertidos = [a.encode("utf-8") if isinstance(a, str) else a for a in argumentos]
        with self._lock:
            endereco = getattr(self._lib, nome)(*convertidos)
            return ctypes.string_at(endereco)  # cópia, feita antes de soltar o lock

    def chamar(self, nome, *argumentos):
        """Chama a função `nome` e devolve o texto devolvido, copiado, como str."""
        return self.chamar_bytes(nome, *argumentos).decode("utf-8", errors="replace")

    def __getattr__(self, nome):
        if nome not in ASSINATURAS:
            raise AttributeError(nome)
        return lambda *argumentos: self.chamar(nome, *argumentos)


def erro_da_biblioteca(resposta):
    """Verdadeiro para os textos de erro da própria biblioteca ("SAT Erro[...")."""
    return resposta.startswith("SAT Erro[")
