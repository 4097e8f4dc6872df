// (Placeholder: lands with the serial link.)
#include "kvl_utils/trace_size.h"

int TraleFileLogSzCtl() { return 0; }
