// SPDX-License-Identifier: MIT
// How tolvex-cli shows an answer to people and scripts: its fields labelled in the layout of the
// command (or of the command whose answer it carries), the return code's message from the
// catalogue, the library's own error texts explained, the CF-e XML decoded, or the raw text.
#pragma once

#include <string>
#include <vector>

// Exit statuses of the per-command subcommands.
enum CliExit : int {
  CLI_EXIT_SUCCESS = 0,       // the device answered a success code
  CLI_EXIT_DEVICE_ERROR = 1,  // the device answered an error code
  CLI_EXIT_LIBRARY_TEXT = 2,  // the library answered a text of its own ("SAT Erro[...]")
  CLI_EXIT_USAGE = 3,         // the command line was wrong
};

enum class AnswerFormat { Labelled, Raw, Json, Xml };

// One answer, taken apart.
struct AnswerView {
  std::string command;  // the export called
  int session = 0;      // the session number sent
  std::string text;     // the answer as the library returned it
  std::vector<std::string> fields;
  bool library_text = false;  // the library's own error text, not the device's answer
  int code = 0;               // the return code (EEEEE), or the library's code
  bool has_code = false;
  long elapsed_ms = -1;  // the time the call took, -1 when not known
};

AnswerView view_answer(const std::string& command, int session, const std::string& text);
// The exit status the answer calls for.
int answer_exit_status(const AnswerView& v);
// The labels of the answer's fields, one per field ("campoN" beyond the layout).
std::vector<std::string> answer_labels(const AnswerView& v);
// Prints the answer in `format` on standard output; false when --xml finds no CF-e in it.
bool print_answer(const AnswerView& v, AnswerFormat format);
// The text decoded from a Base64 field; false when it is not Base64.
bool decode_base64(const std::string& text, std::string* out);
