// SPDX-License-Identifier: MIT
#include "state/state.h"

SatState gl_tSat = {};
