// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

// Runs program with standard output on a pseudo-terminal, typing each
// answer only once the prompt before it has appeared. Standard input is the
// terminal too, or a pipe when input_on_pipe (the answers then go into the
// pipe). Returns false when a prompt did not show within five seconds;
// *screen gets all the terminal showed.
bool answer_prompts_on_terminal(const std::string& program,
                                const std::vector<std::string>& arguments,
                                const std::vector<std::string>& prompts,
                                const std::vector<std::string>& answers, bool input_on_pipe,
                                std::string* screen, int* status);

// A name of the controlling terminal for a run to be given as its file:
// a node of its own in directory where one can be made (as root), so that
// a program that wrongly removes a refused file takes only that node, not
// the machine's /dev/tty; /dev/tty itself otherwise.
std::string controlling_terminal_name(const std::string& directory);
