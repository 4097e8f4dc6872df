// Size control of the trace log.
#pragma once

// Moves today's oversized trace file to a numbered backup; returns the size measured.
int TraleFileLogSzCtl();
