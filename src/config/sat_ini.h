// The default SAT.ini.
#pragma once

// Writes the default SAT.ini when it is missing or empty. Negative on failure, else the file's
// size.
int CreateFile_TolvexIni();
// The default file's text with LF line ends (text mode turns them into CR LF on Windows).
const char* TolvexIniDefaultText();
