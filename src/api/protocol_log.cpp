// (Placeholder: lands with the serial link.)
#include "api/protocol_log.h"

int gl_iFd = 0;
char gl_TmpBuf[GL_DEF_MAX_SAT_PKT_SIZE];

void CreateSAT_ProtLogFile() {}
void LogSATProtocolMsg(const char*, unsigned char) {}
