// The layouts of dump captures the damage tests run on, built from the QEMU
// firmware dumps and from synthetic memory: dense; without the all-zero
// records; pages whose offsets rise across an extended address; a page named
// with no record before the next page's records from offset 0; extended
// addresses followed by no record; segment (02) and start (03, 05) records;
// two register blocks.
#pragma once

#include <string>
#include <vector>

namespace elfscope_test {

struct Layout {
    std::string name;    // the dump and its layout, e.g. "birche split sparse"
    std::string series;  // the family whose regions it fills
    std::vector<std::string> lines;
    std::string end = "\n";  // the line end it is written with
    std::string Text() const;
};

// Every layout of every dump.
std::vector<Layout> damage_layouts();

// The intact line that is the sound record given as text (":020000042001D9"),
// or the first whose text begins with the prefix; throws when there is none.
size_t line_of(const Layout& layout, const std::string& prefix);

}  // namespace elfscope_test
