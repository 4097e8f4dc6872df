// The emulator's answers: what a SAT answers each of the sixteen commands, in the layout of the
// SAT function set, or the answers the user gave.
#pragma once

#include <map>
#include <string>
#include <vector>

struct AnswerBook {
  std::map<std::string, std::string> given;       // command name -> answer text ("{session}" filled in)
  std::map<std::string, std::string> by_session;  // session number -> the answer it got
  std::string last_fiscal;                        // the answer of the last sale or cancellation
};

// Reads "Command=answer" lines (empty lines and lines starting with '#' are skipped). False when
// the file cannot be read.
bool answers_load_file(const std::string& path, AnswerBook* book);

// The answer payload to the command whose payload fields are `fields` (name, session, args...),
// padded in its last field to make a frame of `frame_size` bytes when that is not 0. Notes the
// answer under the session number.
std::string answer_for(const std::vector<std::string>& fields, size_t frame_size, AnswerBook* book);

// Base64 of a text.
std::string base64(const std::string& in);
