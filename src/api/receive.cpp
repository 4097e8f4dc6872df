// (Placeholder: lands with the serial link.)
#include "api/receive.h"

unsigned char gl_usTmpSatPkt[GL_DEF_MAX_SAT_PKT_SIZE];

int cSerialReadBufW(char*, int, PlatHandle*, int) { return -1; }
int lSerialWriteAck(PlatHandle*, int) { return -1; }
