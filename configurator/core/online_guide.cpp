/*
 * Builds guide addresses from a host, either the environment override or the built-in one, plus a
 * page path, and opens them through open_document.
 */
#include "online_guide.h"

#include <cstdlib>

#include "launcher.h"

const char* const kGuideHost = "https://guide.example.com";
const char* const kGuideHostVariable = "PINLOOM_GUIDE_HOST";

std::string guide_host()
{
    const char* env = getenv(kGuideHostVariable);
    std::string host = env && *env ? env : kGuideHost;
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host;
}

bool open_guide_page(const std::string& path) { return open_document(guide_host() + path); }

std::string guide_page_path(const std::string& folder, GuidePages pages, const std::string& name)
{
    for (const auto& [prefix, page] : pages)
        if (name.rfind(prefix, 0) == 0) return folder + page;
    return folder;
}
