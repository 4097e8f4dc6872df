// SPDX-License-Identifier: MIT
// Port enumeration and selection: the list of present COM ports with their friendly names, the
// choice of the SAT's port by its friendly name, and the fixed port of SAT.ini.
#include "discovery/port_discovery.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "state/errors.h"
#include "state/state.h"
#include "config/sat_ini.h"
#include "kvl_utils/trace_log.h"

namespace {

const char* const kIniFile = SAT_INI_FILE_NAME;
const char* const kSection = "SERIAL_PORT_CONFIG";
const char* const kItem = "FixarPorta";
// The registry port name is read into an area of this size (up to 15 characters).
constexpr size_t kPortNameArea = 16;

// An allocation of the process heap, freed when it goes out of scope unless released.
struct HeapDeleter {
  void operator()(void* p) const { plat_heap_free(p); }
};
template <typename T>
using HeapPtr = std::unique_ptr<T, HeapDeleter>;

template <typename T>
HeapPtr<T> heap_new(size_t bytes) {
  return HeapPtr<T>(static_cast<T*>(plat_heap_alloc(bytes)));
}

// The decimal number at the start of `digits`, up to the first non-digit; 0 when there is none.
// Kept at INT_MAX when the digits run past it.
int leading_number(const char* digits) {
  long long value = 0;
  for (; *digits >= '0' && *digits <= '9'; ++digits) {
    value = value * 10 + (*digits - '0');
    if (value > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(value);
}

void copy_text(char* dst, size_t size, const char* src) {
  if (size) std::snprintf(dst, size, "%s", src);
}

// One present device as a list element, or null when it does not enter the list. `*pbOk` becomes
// false when the friendly-name read failed (the enumeration ends with this device).
SerialPortEntry* read_port_entry(PlatHandle hDevices, uint32_t nDevice, bool* pbOk) {
  char strPortName[kPortNameArea];
  std::memset(strPortName, 0, sizeof strPortName);
  if (plat_ports_port_name(hDevices, nDevice, strPortName, sizeof strPortName)) {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_INF, "[%04d] [%s] [%s]Win: nDevice[%ld]\n", TRACE_IN("GetSerialPortInfo"),
                 static_cast<long>(nDevice));
  } else {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN, "[%04d] [%s] [%s] nDevice[%ld]Win: SetupDiOpenDevRegKey NotFound\n",
                 TRACE_IN("GetSerialPortInfo"), static_cast<long>(nDevice));
    std::memset(strPortName, 0, sizeof strPortName);
  }
  strPortName[kPortNameArea - 1] = '\0';
  plat_upper(strPortName);
  if (std::strncmp(strPortName, "COM", 3) != 0) return nullptr;

  HeapPtr<SerialPortEntry> entry = heap_new<SerialPortEntry>(sizeof(SerialPortEntry));
  const size_t nameBytes = std::strlen(strPortName) + 1;
  HeapPtr<char> name = heap_new<char>(nameBytes);
  if (!entry || !name) {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR,
                 "[%04d] [%s] [%s]Win:ER nDevice[%ld] Port[%s] HeapAlloc Fail: port not listed\n",
                 TRACE_IN("GetSerialPortInfo"), static_cast<long>(nDevice), strPortName);
    return nullptr;
  }
  std::memcpy(name.get(), strPortName, nameBytes);

  const uint32_t cbData = plat_ports_friendly_size(hDevices, nDevice);
  if (cbData == 0) return nullptr;
  const size_t friendlyBytes = static_cast<size_t>(cbData) + 1;
  HeapPtr<char> friendly = heap_new<char>(friendlyBytes);
  if (!friendly) {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR,
                 "[%04d] [%s] [%s]Win:ER nDevice[%ld] Port[%s] Friendly[%lu] HeapAlloc Fail: port not listed\n",
                 TRACE_IN("GetSerialPortInfo"), static_cast<long>(nDevice), strPortName,
                 static_cast<unsigned long>(friendlyBytes));
    return nullptr;
  }
  *pbOk = plat_ports_friendly_read(hDevices, nDevice, friendly.get(), cbData);
  friendly.get()[cbData] = '\0';
  TraceFileLog(pApiLogFileName, LOG_LEVEL_INF, "[%04d] [%s] [%s]Win: SetupDiGetDeviceRegistryPropertyA:cbData\n",
               TRACE_IN("GetSerialPortInfo"));
  // A friendly name that could not be read is unknown: the device is not listed.
  if (!*pbOk) return nullptr;

  SerialPortEntry* e = entry.release();
  e->Number = leading_number(strPortName + 3);
  e->Name = name.release();
  e->Friendly = friendly.release();
  e->Next = nullptr;
  return e;
}

}  // namespace

PlatHandle SetupEnumeratePorts() { return plat_ports_open(); }

bool EndEnumeratePorts(PlatHandle hDevices) {
  const bool bOk = plat_ports_close(hDevices);
  if (!bOk)
    TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN, "[%04d] [%s] [%s]Win: bOk[%d]FALSE hDevices[" PLAT_HANDLE_HEX "h]\n",
                 TRACE_AT, bOk ? 1 : 0, plat_handle_bits(hDevices));
  return bOk;
}

int GetSerialPortInfo(SerialPortEntry** ppHead) {
  if (!ppHead) return 0;
  *ppHead = nullptr;
  SerialPortEntry* head = nullptr;
  SerialPortEntry** tail = &head;

  PlatHandle hDevices = SetupEnumeratePorts();
  bool bOk = true;
  for (uint32_t nDevice = 0; bOk; ++nDevice) {
    bOk = plat_handle_valid(hDevices) && plat_ports_device(hDevices, nDevice);
    if (!bOk) {
      TraceFileLog(pApiLogFileName, LOG_LEVEL_INF, "[%04d] [%s] [%s]Win: [br]Nor Fiybd\n", TRACE_AT);
      break;
    }
    SerialPortEntry* entry = read_port_entry(hDevices, nDevice, &bOk);
    if (entry) {
      *tail = entry;
      tail = &entry->Next;
    }
  }
  EndEnumeratePorts(hDevices);
  *ppHead = head;
  TraceFileLog(pApiLogFileName, LOG_LEVEL_INF, "[%04d] [%s] [%s]Win:false ER\n", TRACE_AT);
  return bOk ? 1 : 0;
}

SerialPortEntry* FreeSerialPortEntry(SerialPortEntry* entry) {
  if (!entry) return nullptr;
  SerialPortEntry* next = entry->Next;
  plat_heap_free(entry->Name);
  plat_heap_free(entry->Friendly);
  plat_heap_free(entry);
  return next;
}

void FreeSerialPortInfo(SerialPortEntry* head) {
  while (head) head = FreeSerialPortEntry(head);
}

int GetFixedSerialPort(char* pFixedSerialPort, size_t size) {
  if (!pFixedSerialPort || size == 0) {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR,
                 "[%04d]  %s  %s  rc[%04d]ER: Ini[%s]  Session[%s]  pFixedSerialPort=NULL\n", TRACE_AT,
                 SAT_API_ERR_FIXED_PORT_NULL, kIniFile, kSection);
    return SAT_API_ERR_FIXED_PORT_NULL;
  }
  pFixedSerialPort[0] = '\0';
  if (SAT_IniValue(kSection, kItem, pFixedSerialPort, size, KVL_QUIET_MISSING_ITEM) < 0) {
    pFixedSerialPort[0] = '\0';
    std::memset(gl_tSat.strFixedSerialPort, 0, sizeof gl_tSat.strFixedSerialPort);
    TraceFileLog(pApiLogFileName, LOG_LEVEL_INF,
                 "[%04d]  %s  %s  rc[%04d]OK:\n\t     Ini[%s]\n\t Session[%s]\n\t    Item[%s]\n", TRACE_AT, 0, kIniFile,
                 kSection, "FixarPorta= << NAO EXISTIR <DEFAULT>\n");
    return 0;
  }
  if (pFixedSerialPort[0] == '\0') {
    std::memset(gl_tSat.strFixedSerialPort, 0, sizeof gl_tSat.strFixedSerialPort);
    TraceFileLog(pApiLogFileName, LOG_LEVEL_INF,
                 "[%04d]  %s  %s  rc[%04d]OK:\n\t     Ini[%s]\n\t Session[%s]\n\t    Item[%s]\n", TRACE_AT, 1, kIniFile,
                 kSection, "FixarPorta= << SEM VALOR <NAO USAR>\n");
    return 1;
  }
  size_t len = std::strlen(pFixedSerialPort);
  while (len > 0 && !(pFixedSerialPort[len - 1] >= '0' && pFixedSerialPort[len - 1] <= '9'))
    pFixedSerialPort[--len] = '\0';
  if (len >= sizeof gl_tSat.strFixedSerialPort) {
    // No port name is that long: the value is refused rather than cut into another port's name.
    TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR,
                 "[%04d]  %s  %s  rc[%04d]ER:\n\t     Ini[%s]\n\t Session[%s]\n\t    Item[%s%s]%s\n", TRACE_AT, 0,
                 kIniFile, kSection, "FixarPorta=", pFixedSerialPort, "<< LONGO DEMAIS <NAO USAR>\n");
    pFixedSerialPort[0] = '\0';
    std::memset(gl_tSat.strFixedSerialPort, 0, sizeof gl_tSat.strFixedSerialPort);
    return 0;
  }
  copy_text(gl_tSat.strFixedSerialPort, sizeof gl_tSat.strFixedSerialPort, pFixedSerialPort);
  const int result = static_cast<int>(len);
  TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN,
               "[%04d]  %s  %s  rc[%04d]WR:\n\t     Ini[%s]\n\t Session[%s]\n\t    Item[%s%s]%s\n", TRACE_AT, result,
               kIniFile, kSection, "FixarPorta=", pFixedSerialPort, "<< ADICIONADO MANUALMENTE PELO CLIENTE\n");
  return result;
}

const char* SatFriendlyMark(const char* friendly) {
  if (!friendly) return nullptr;
  if (std::strstr(friendly, "TOLVEX")) return "TOLVEX";
  if (std::strstr(friendly, "KRV-D40")) return "KRV-D40";
  return nullptr;
}

const char* InspectSerialPort(const SerialPortEntry* entry, char* pucRetorno, size_t size) {
  if (!entry || !pucRetorno || size == 0) return nullptr;
  TraceFileLog(pApiLogFileName, LOG_LEVEL_INF,
               "[%04d] [%s] [%s]Win: SHGetFolderPath:{\"Number\":%d,\"Name\":\"%s\",\"Friendly\":\"%s\"}\n",
               TRACE_IN("vListComPorts"), entry->Number, entry->Name, entry->Friendly);
  // The whole friendly name is searched, however long it is.
  const char* mark = SatFriendlyMark(entry->Friendly);
  if (mark) copy_text(pucRetorno, size, entry->Name);
  if (mark && mark[0] == 'T')
    TraceFileLog(pApiLogFileName, LOG_LEVEL_INF, "[%04d] [%s] [%s]Win: TOLVEX pucRetorno[%s]OK:Is a TOLVEX Port\n",
                 TRACE_IN("vListComPorts"), pucRetorno);
  else if (mark)
    TraceFileLog(pApiLogFileName, LOG_LEVEL_INF, "[%04d] [%s] [%s]Win: KRV-D40 pucRetorno[%s]OK Is a TOLVEX Port\n",
                 TRACE_IN("vListComPorts"), pucRetorno);
  else
    TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN, "[%04d] [%s] [%s]Win: SAT Port[%s]SEARCHING....\n",
                 TRACE_IN("vListComPorts"), pucRetorno);
  return mark;
}

SatPortOutcome ApplyFixedSerialPort(char* pucRetorno, size_t size, char* fixed, size_t fixedSize, int* pFixedResult) {
  if (fixed && fixedSize) std::memset(fixed, 0, fixedSize);
  const int rc = GetFixedSerialPort(fixed, fixedSize);
  if (pFixedResult) *pFixedResult = rc;
  const bool found = pucRetorno && size && pucRetorno[0] != '\0';
  if (rc <= 2) return found ? SAT_PORT_FOUND : SAT_PORT_NONE;

  const int foundLen = static_cast<int>(std::strlen(pucRetorno));
  const int fixedLen = static_cast<int>(std::strlen(fixed));
  if (!found) {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN,
                 "[%04d] [%s] [%s]Win: rc[%06d]ER\n\t portNameFmt[%05d:%s] << MISSMATCH\n\t   FixedPort[%05d:%s] << "
                 "UNKNW USE SAT PORT FOUND!!!\n",
                 TRACE_IN("vListComPorts"), rc, foundLen, pucRetorno, fixedLen, fixed);
    return SAT_PORT_FIXED_UNUSED;
  }
  if (std::strcmp(pucRetorno, fixed) == 0) {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN,
                 "[%04d] [%s] [%s]Win: rc[%06d]WR\n\t portNameFmt[%05d:%s] <<     MATCH\n\t   FixedPort[%05d:%s] << "
                 "SAT MAY RESPONDS!!!\n",
                 TRACE_IN("vListComPorts"), rc, foundLen, pucRetorno, fixedLen, fixed);
    return SAT_PORT_FIXED_MATCH;
  }
  TraceFileLog(pApiLogFileName, LOG_LEVEL_WRN,
               "[%04d] [%s] [%s]Win: rc[%06d]ER\n\t portNameFmt[%05d:%s] << MISSMATCH SAT FOUND HERE!!\n\t   "
               "FixedPort[%05d:%s] << CUSTOMER SET THIS VALUE TO BE USED >> SAT MAY FAIL!!!!!\n",
               TRACE_IN("vListComPorts"), rc, foundLen, pucRetorno, fixedLen, fixed);
  copy_text(pucRetorno, size, fixed);
  return SAT_PORT_FIXED_MOVED;
}

void vListComPorts(char* pucRetorno) {
  if (!pucRetorno) {
    TraceFileLog(pApiLogFileName, LOG_LEVEL_ERR, "[%04d] [%s] [%s]Win:ER pucRetorno=NULL\n", TRACE_AT);
    return;
  }
  pucRetorno[0] = '\0';
  SerialPortEntry* list = nullptr;
  GetSerialPortInfo(&list);
  // Every element is inspected: when several ports match, the last one wins.
  for (SerialPortEntry* entry = list; entry;) {
    InspectSerialPort(entry, pucRetorno, SAT_PORT_NAME_SIZE);
    entry = FreeSerialPortEntry(entry);
  }
  char strFixedPort[SAT_FIXED_PORT_AREA_SIZE];
  ApplyFixedSerialPort(pucRetorno, SAT_PORT_NAME_SIZE, strFixedPort, sizeof strFixedPort, nullptr);
}
