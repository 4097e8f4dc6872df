// (Placeholder: lands with the serial link.)
#include "api/transmit.h"

int cSerialWriteBufW(char*, int, PlatHandle*) { return -1; }
int cSerialReadAck(PlatHandle*) { return -1; }
