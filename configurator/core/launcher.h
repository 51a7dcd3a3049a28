// Opens a file or web address with the desktop's default program.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Starts a program with an argument vector (no shell), does not wait.
// Returns false when it could not be started.
bool run_command(const std::vector<std::string>& argv);
// Hands a document path or URL to the desktop opener ("xdg-open"), without
// waiting for it. False when it could not be started. An opener that starts
// and later fails (exit code other than 0, or a signal) is found by
// check_document_openers, which then runs `onFailure` with how it ended
// ("exit code 3", "signal 9").
bool open_document(const std::string& target, std::function<void(const std::string& how)> onFailure = {});
// Once a frame: looks, without waiting, at the openers that open_document
// started, and runs the failure action of each one that has failed. Returns
// how many of them still run.
int check_document_openers();
// Replaces what open_document does (tests record the targets); null restores
// the desktop opener.
void set_document_opener(std::function<bool(const std::string&)> opener);
