// (Placeholder: lands with the library spine.)
#include "api/sat_ini.h"

int CreateFile_TolvexIni() { return -1; }
const char* TolvexIniDefaultText() { return ""; }
