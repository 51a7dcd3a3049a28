// Pinloom's window sessions driven as a user does, on a private X server:
// the "Design" menu's "Reset" and "Save & Generate"; and the stop-signal
// sweep, sessions ended by SIGINT, SIGTERM or SIGHUP at several moments
// (while idle, after a change, after "Save & Generate", twice in a row),
// each checked against the rule that the design and the code file agree and
// hold the session's work, as after the close button. Shared by the OpenGL
// and the Direct3D 12 build's tests.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <X11/X.h>

class XSession;

// "Design" > "Reset", confirmed; "Design" > "Save & Generate". Each click
// waits at each step until the window shows it, however slowly it draws.
void reset_design(const XSession& x, Window window);
void save_and_generate(const XSession& x, Window window);

namespace stops {

// How to start the program under test in a window.
struct Program {
    std::vector<std::string> command;  // the program, then the family key
    std::vector<std::string> env;
    std::chrono::seconds startLimit;
    std::string title;
};

struct Case {
    int signal;
    const char* moment;  // "idle", "after a change", "after Save & Generate", "twice in a row"
    std::string label() const;
};

// Every signal at every moment.
std::vector<Case> make_cases();

struct Figures {
    size_t cases = 0, of = 0, failed = 0;
    double seconds = 0;
    std::vector<std::string> failures;  // the case and what broke
};

// The code that a program generates from a design (with -gen).
using CodeOf = std::function<std::string(const std::string& design)>;

// Runs every `every`-th case from the `first` on sessions of `design` (the
// design file's text, opened with `program` in folders below `dir`), and
// the sessions closed with the close button that they are compared with.
Figures sweep(const XSession& x, const Program& program, const std::string& design, const CodeOf& codeOf,
              const std::filesystem::path& dir, size_t first, size_t every);

}  // namespace stops
