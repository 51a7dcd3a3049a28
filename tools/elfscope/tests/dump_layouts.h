// The layouts of dump captures the damage tests run on, built from the QEMU
// firmware dumps and from synthetic memory: dense; without the all-zero
// records; pages whose offsets rise across an extended address; pages whose
// records go on at the offset where the last page's ended, or above or below
// it; a page named with no record before the next page's records from offset
// 0; extended addresses followed by no record, one of them the last line;
// records outside every region between two pages; segment (02) and start
// (03, 05) records; console text after the end record; two register blocks;
// two dump files, the second naming its page or going on in the page the
// first named last (before its end record, or after it).
#pragma once

#include <string>
#include <vector>

#include "dump_oracle.h"

namespace elfscope_test {

// Every layout of every dump.
std::vector<Layout> damage_layouts();

// A dump of three regions' patterned bytes, one run across a change of the
// extended address.
std::string dump_of_two_regions();

// The intact line that is the sound record given as text (":020000042001D9"),
// or the first whose text begins with the prefix; throws when there is none.
size_t line_of(const Layout& layout, const std::string& prefix);

// An Intel HEX record of the type at the offset.
std::string record_line(uint8_t type, uint16_t offset, const std::vector<uint8_t>& data);

}  // namespace elfscope_test
