// (Placeholder: lands with the library spine.)
#include "api/config.h"

int UpdateTolvexConfiguration() { return 30; }
