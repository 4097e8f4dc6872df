// Loading SAT.ini into the state record and the catalogue timeouts.
#pragma once

// Negative when SAT.ini is missing and cannot be created; else the final step count, 30.
int UpdateTolvexConfiguration();
