// (Placeholder: lands with the serial link.)
#include "api/log_size.h"

void LogSATProtocolSzCtl() {}
