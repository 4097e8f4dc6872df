// SPDX-License-Identifier: MIT
// The build stamp, and the line by which a library file says what it is.
#include <cstdint>

#include "state/state.h"

// CMake passes TOLVEX_BUILD_DATE and TOLVEX_BUILD_TIME when SOURCE_DATE_EPOCH was set for the
// configuration (so that another epoch rebuilds this file); otherwise the compiler's own date and
// time, which it also takes from SOURCE_DATE_EPOCH when that is set while compiling.
#if defined(TOLVEX_BUILD_DATE) && defined(TOLVEX_BUILD_TIME)
#define TOLVEX_STAMP_TEXT TOLVEX_BUILD_DATE "-" TOLVEX_BUILD_TIME
#else
#define TOLVEX_STAMP_TEXT __DATE__ "-" __TIME__
#endif

#if UINTPTR_MAX > 0xFFFFFFFFu
#define TOLVEX_BITS_TEXT "64"
#else
#define TOLVEX_BITS_TEXT "32"
#endif

#if defined(_WIN64)
#define TOLVEX_CALL_TEXT "x64"
#elif defined(_WIN32) && !defined(TOLVEX_USE_CDECL)
#define TOLVEX_CALL_TEXT "stdcall"
#else
#define TOLVEX_CALL_TEXT "cdecl"
#endif

const char gl_strBuildStamp[] = TOLVEX_STAMP_TEXT;

// Found in the file by "tolvex-cli info" (and by what(1)) without loading the library.
extern const char gl_strTolvexIdent[];
__attribute__((used)) const char gl_strTolvexIdent[] =
    "@(#)" TOLVEX_VERSION_TEXT " - " TOLVEX_VERSION_DATE " BuildDate[" TOLVEX_STAMP_TEXT "] Bits[" TOLVEX_BITS_TEXT
    "] Call[" TOLVEX_CALL_TEXT "]";
