// Source locations of application addresses for the call-stack walks. One
// disassembler run with line numbers over the whole application replaces a run
// per address; it can be started before the database loads, so that its work
// overlaps the load. Each location reads as FunctionDb::SourceLine gives it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "function_db.h"

namespace elfscope {

class SourceIndex {
public:
    // The disassembler's text is read up to max_bytes, and up to
    // kMaxInstructionLines instruction lines; past either the index is empty.
    explicit SourceIndex(const FunctionDb& db, uint64_t max_bytes = kMaxDisassemblyBytes)
        : db_(db), max_bytes_(max_bytes) {}
    ~SourceIndex();
    SourceIndex(const SourceIndex&) = delete;
    SourceIndex& operator=(const SourceIndex&) = delete;

    // Starts the disassembler on the application (nothing for an empty path).
    void Prefetch(const std::string& app_path);

    // The location of the instruction that holds the address ("path:line"
    // with the path cut at NVL_SDK), or empty when there is none.
    std::string At(uint32_t address);

    // Reads disassembler text with line numbers into the index; false when it
    // holds more than kMaxInstructionLines instruction lines (not read further).
    bool Parse(FILE* text);

private:
    void Finish();

    const FunctionDb& db_;
    uint64_t max_bytes_;
    std::string path_;
    ChildProcess disassembler_;
    FILE* output_ = nullptr;
    bool ready_ = false;
    struct Location {
        uint32_t text;  // in texts_: the instructions under one location line share it
        uint32_t size;  // bytes of the instruction or data line
    };
    std::map<uint32_t, Location> locations_;
    std::vector<std::string> texts_;
};

}  // namespace elfscope
