#include "api/commands.h"

char gl_sSatPkt[GL_DEF_MAX_SAT_PKT_SIZE];
