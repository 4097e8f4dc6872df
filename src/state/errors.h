// SPDX-License-Identifier: MIT
// The result codes of the serial port, the frames on the wire, the files and the port discovery,
// with their names: what link/, log files, results/ and discovery/ report to the session (their
// texts and meanings: api/errors.h). The same number can mean different things in different steps;
// the session's texts tell the failures apart.
#pragma once

// ------------------------------------------------------------------ the serial port
enum : int {
  SAT_API_ERR_WIN_DEV_NOT_FOUND = -1000,      // open: no port path, or not opened in three attempts
  SAT_API_ERR_WIN_DEV_COMM_CLOSE = -1001,     // close: the system refused to close the handle
  SAT_API_WRN_WIN_DEV_COMM_CLOSED = 1001,     // close: there was nothing to close (a warning)
  SAT_API_ERR_WIN_DEV_CONFIG = -1002,         // configure: the mode text was refused
  SAT_API_ERR_WIN_DEV_COMM_STATE = -1003,     // configure: the device control block was refused
  SAT_API_ERR_WIN_DEV_COMM_SETUP = -1004,     // configure: the queue sizes were refused
  SAT_API_ERR_WIN_DEV_COMM_TIMEOUTS = -1005,  // configure: the timeouts were refused
};

// ------------------------------------------------------------------ the frames on the wire
enum : int {
  SAT_API_ERR_LINK = -1,                        // no ACK or NAK in time; the answer not received
  SAT_API_ERR_WIN_DEV_COMM_NAK = -1005,         // send: the SAT answered NAK (the number of -1005 above)
  SAT_API_ERR_WIN_DEV_COMM_WR_TIMEOUT = -1007,  // send: a piece made no progress for over 2000 ms
};

// ------------------------------------------------------------------ files and discovery
enum : int {
  SAT_API_ERR_WIN_FILE_NOT_FOUND = -1102,  // the Log sweep found nothing; the protocol log did not open
  SAT_API_ERR_FIXED_PORT_NULL = -5002,     // the fixed-port lookup was given no buffer
};
