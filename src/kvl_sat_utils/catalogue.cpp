// SPDX-License-Identifier: MIT
#include "kvl_sat_utils/catalogue.h"

#include <cstring>

RetCode98 tRetCode98[SAT_CMD_COUNT] = {
#define SAT_CMD_ROW(id, name, prefix, timeout, answer, args) {id, prefix, timeout},
    SAT_COMMAND_TABLE(SAT_CMD_ROW)
#undef SAT_CMD_ROW
};

const char* const tSatCmdName[SAT_CMD_COUNT] = {
#define SAT_CMD_NAME(id, name, prefix, timeout, answer, args) #name,
    SAT_COMMAND_TABLE(SAT_CMD_NAME)
#undef SAT_CMD_NAME
};

const int32_t tSatCmdDefaultTimeout[SAT_CMD_COUNT] = {
#define SAT_CMD_TIMEOUT(id, name, prefix, timeout, answer, args) timeout,
    SAT_COMMAND_TABLE(SAT_CMD_TIMEOUT)
#undef SAT_CMD_TIMEOUT
};

int SAT_CmdIndexOf(const char* name) {
  if (!name) return -1;
  for (int row = 0; row < SAT_CMD_COUNT; ++row)
    if (std::strcmp(name, tSatCmdName[row]) == 0) return row;
  return -1;
}
