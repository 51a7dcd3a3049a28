// "list-bundles": the bundles of the archive as a tree of series, variant and version.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "archive.h"
#include "child_process.h"
#include "commands.h"
#include "log.h"
#include "options.h"
#include "text_util.h"

namespace elfscope {

namespace {

// The archiver's listing is read up to this bound: hundreds of thousands of
// members, far more than any bundle database holds.
constexpr uint64_t kMaxListingBytes = 16ull << 20;

}  // namespace

// The bundles of the listing, sorted; none when the listing runs past its bound.
std::optional<std::vector<std::string>> bundle_entries_from_listing(FILE* listing) {
    static const std::regex member(R"(\s(v[0-9]+\.[0-9]+\.[0-9]+)_(.+)_([^_]+)\.asm)");
    std::vector<std::string> entries;
    LineReader reader(listing, 1023);
    std::string line;
    std::smatch m;
    while (reader.Next(line)) {
        if (reader.bytes_read() > kMaxListingBytes) return std::nullopt;
        if (std::regex_search(line, m, member)) entries.push_back(m.str(3) + "," + m.str(2) + "," + m.str(1));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

void print_bundle_tree(const std::vector<std::string>& entries) {
    if (entries.empty()) {
        LOG_ERR("nothing");
        return;
    }
    std::string series, variant;
    bool open_series = false, open_variant = false;
    auto close_variant = [&] {
        if (open_variant) std::printf("    │%8s└─────────────────────────\n", " ");
        open_variant = false;
    };
    auto close_series = [&] {
        close_variant();
        if (open_series) std::printf("    └─────────────────────────────────────────────\n");
        open_series = false;
    };
    for (const std::string& e : entries) {
        std::vector<std::string> parts = split(e, ',');
        parts.resize(3);
        if (!open_series || parts[0] != series) {
            close_series();
            std::printf("%s\n", parts[0].c_str());
            series = parts[0];
            open_series = true;
            variant.clear();
        }
        if (!open_variant || parts[1] != variant) {
            close_variant();
            std::printf("    ├──── %s\n", parts[1].c_str());
            variant = parts[1];
            open_variant = true;
        }
        std::printf("    │%8s├──── %s\n", " ", parts[2].c_str());
    }
    close_series();
}

int cmd_list_bundles(int argc, const char* const* argv) {
    Options opts;
    opts.bundle_required = false;
    if (!opts.Parse(argc, argv)) return 0;
    ChildProcess child;
    std::vector<std::string> entries;
    bool archiver_ok = false;
    if (!bundle_database_exists(opts.database_path)) {
        // Nothing to list; the reason is said.
    } else if (!child.Start(archiver_list_command(opts.database_path), ChildProcess::Stderr::Discard)) {
        LOG_ERR("%s", child.error().c_str());
    } else {
        std::optional<std::vector<std::string>> listed = bundle_entries_from_listing(child.output());
        if (!listed) {
            child.Stop();
            LOG_ERR(
                "`db` printed more than %llu MiB listing %s, far more than any bundle database holds: not read "
                "further",
                static_cast<unsigned long long>(kMaxListingBytes >> 20), opts.database_path.c_str());
            return -3;
        }
        entries = std::move(*listed);
        archiver_ok = child.Finish();
        if (!archiver_ok) LOG_ERR("%s (%s)", child.error().c_str(), opts.database_path.c_str());
    }
    print_bundle_tree(entries);
    // An archive the archiver could not read is a failure, not an empty list.
    return archiver_ok ? 0 : -3;
}

}  // namespace elfscope
