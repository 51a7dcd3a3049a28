// The online programming guides of the chip families: one host for all of
// them, each family adding its own path and page names.
#pragma once

#include <span>
#include <string>
#include <utility>

// A family's guide pages: the first peripheral-name prefix that matches
// picks the page.
using GuidePages = std::span<const std::pair<const char*, const char*>>;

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
// The path of the page for a peripheral name: folder followed by the page of
// the first prefix of pages that the name starts with, else the folder alone.
std::string guide_page_path(const std::string& folder, GuidePages pages, const std::string& name);
