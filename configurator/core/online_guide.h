// The online programming guides of the chip families: one host for all of
// them, each family adding its own path and page names.
#pragma once

#include <string>

// Built-in host of the guides.
extern const char* const kGuideHost;
// Environment variable that replaces the built-in host.
extern const char* const kGuideHostVariable;

// The host to use: the environment variable when it is set and not empty,
// else kGuideHost; trailing "/" removed.
std::string guide_host();
// Opens the guide host followed by the path (which starts with "/") through
// open_document; false when the opener could not be started.
bool open_guide_page(const std::string& path);
