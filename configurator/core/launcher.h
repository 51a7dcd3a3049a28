// Opens a file or web address with the desktop's default program.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Starts a program with an argument vector (no shell), does not wait.
// Returns false when it could not be started.
bool run_command(const std::vector<std::string>& argv);
// Hands a document path or URL to the desktop opener ("xdg-open").
bool open_document(const std::string& target);
// Replaces what open_document does (tests record the targets); null restores
// the desktop opener.
void set_document_opener(std::function<bool(const std::string&)> opener);
