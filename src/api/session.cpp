// (Placeholder: the session driver lands with the library spine.)
#include "api/session.h"

int Communicate(char*, int) { return -1000; }
void printGetLastError() {}
