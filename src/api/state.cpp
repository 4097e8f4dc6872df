// (Placeholder: start-up lands with the library spine.)
#include "api/state.h"

SatState gl_tSat = {};

int init_global_sat_struct() { return 1; }
