// Checks that window tests of several programs share, built on x_session.h.
// Include it after gtest: the macros of Xlib clash with names of gtest.
#pragma once

#include <chrono>
#include <string>

#include "x_session.h"

// Limits for a program under Wine with a software renderer, whose start-up
// takes seconds, more on a loaded machine: they are generous, and nothing
// waits for them unless the program fails.
constexpr std::chrono::seconds kWineStart{120};
constexpr std::chrono::seconds kWineStep{20};

// The whole of a file (a program's log, a file it wrote); empty when missing.
std::string read_file(const std::string& path);

// Focuses the window, then presses Alt alone and Alt+Space: true when no
// window (a window menu) came up. Wine itself ignores Alt alone on a window
// that a window manager would frame; Alt+Space it passes on to the program,
// whose window menu pops up unless the program keeps the keyboard-menu
// command from the default window procedure.
bool keyboard_opens_no_window_menu(const XSession& x, Window window);

// Iconifies the window the way a window manager does (WM_STATE) and waits,
// a few seconds at the most, until nothing more is drawn into it: true when
// it stands still.
bool minimise_until_still(const XSession& x, DamageWatch& drawing, Window window);
// CPU time (user and system, all threads) that the process spends during
// `span`; negative when the process cannot be read.
double cpu_seconds_during(pid_t pid, std::chrono::milliseconds span);

// Sets the window's state back to normal; true once it is drawn into again
// within `limit`.
bool restore_until_drawn(const XSession& x, DamageWatch& drawing, Window window, std::chrono::milliseconds limit);
