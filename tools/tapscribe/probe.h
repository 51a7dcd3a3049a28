// Probe connection through libdapbridge: selection, opening, the info lines
// and the teardown.
#pragma once

#include <cstdint>
#include <string>

#include "rtt_session.h"

void print_banner();

// Text callback of the library: prints the message and a line feed.
void puts_callback(const char *text, void *unused);

// Vendor, product, serial number and capabilities, one labelled line each
// for the calls that succeed.
std::string probe_info_text(const RttSession &session);

// Chooses the probe ("-USB" filter). Returns 0 to go on, else the exit code
// after printing why.
int select_probe(RttSession &session, const std::string &serial_filter);

// Opens the chosen probe and connects to the target. Returns 0 and the core's
// ID code, else the exit code after printing why.
int connect_target(RttSession &session, uint32_t &idcode);

// Closes the log, frees the library state and the host buffer.
void close_session(RttSession &session);
