// SPDX-License-Identifier: MIT
// The sweep of old logs: the Log folder keeps at most nine of them.
#pragma once

// Counts "Log/*.txt" and removes the first one when there are more than 9 (never the protocol log
// being written); -1102 when none.
int GetFiles();
