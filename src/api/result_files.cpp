// (Placeholder: lands with the library spine.)
#include "api/result_files.h"

void write_operation_result(const char*, int, int, const char*) {}
int GetFiles() { return -1102; }
