// SPDX-License-Identifier: MIT
// The emulator's answers: what a SAT in a given state answers each of the sixteen commands, in the
// layouts of the SAT function set, or the answers and errors the user asked for.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "state.h"

struct AnswerBook {
  std::map<std::string, std::string> given;  // command name -> answer text ("{session}" filled in)
  std::map<std::string, int> errors;         // command name -> the return code to answer with
  int busy = 0;                              // so many of the next commands get the busy answer
  DeviceState state;
};

// Reads an answers file: "Command=answer" lines give a whole answer, "Command=!CODE" lines an
// error answer with that return code; empty lines and lines starting with '#' are skipped. False
// when the file cannot be read or a line is not of either form (`bad_line` receives its number).
bool answers_load_file(const std::string& path, AnswerBook* book, int* bad_line);
// Adds one "Command=answer" or "Command=!CODE" entry; false when it is not of that form.
bool answers_add(const std::string& entry, AnswerBook* book);

// The answer payload to the command whose payload fields are `fields` (name, session, args...),
// padded in its last field to make a frame of `frame_size` bytes when that is not 0. The device's
// state follows the command, and the answer is kept under the session number.
std::string answer_for(const std::vector<std::string>& fields, size_t frame_size, AnswerBook* book);

// The device's message for a return code: Portuguese in UTF-8.
std::string device_message(int code);

// Base64 of a text.
std::string base64(const std::string& in);
