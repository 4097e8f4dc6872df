// SPDX-License-Identifier: MIT
// src/results: the files the library leaves for others: sale and cancellation results.
//
// The .sat result files of sales and cancellations.
#pragma once

// Saves `length` bytes of `buffer` as <prefix>DDHHMMSS-<session>-1.sat when result files are on.
void write_operation_result(const char* buffer, int session, int length, const char* prefix);
