// A seeded generator of captures that noise damaged, and the rules the image
// loaded from them must keep against the image of the intact capture.
#pragma once

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace elfscope_test {

// A dump as written, and the family whose regions it fills.
struct TestDump {
    std::string name, series, text;
};

// The dumps the damage is made on: the Birch and Alder firmware dumps, with
// and without their zero records, the call-stack firmware dumps, the
// generated Birch fixture and a dump of two regions.
std::vector<TestDump> damage_test_dumps();

// A console line printed between the records of a capture; `may_fill` when
// it holds a hex run where a record's head would be, so that where it sits
// in a gap between records it may stand for a record that was lost there.
struct ConsoleLine {
    std::string text;
    bool may_fill;
};
const std::vector<ConsoleLine>& console_kinds();

// The forms of damage, each made on one record line: characters inserted,
// deleted or replaced (1 to 4, anywhere in the line, bytes of 0x80 and above
// and whole UTF-8 sequences among them), the line break dropped, one added
// inside, the line cut; and two of these together.
enum DamageForm { kInsert, kDelete, kReplace, kJoin, kBreak, kCut, kTwo, kForms };

class DamageGenerator {
public:
    DamageGenerator(const std::string& text, uint32_t seed);
    // The record lines (Intel HEX records of any type) that can be damaged.
    size_t records() const { return records_.size(); }
    // The text with the form of damage made on the record; what names it.
    // Blind is set when the damage left nothing to tell it by: a line that is
    // itself a sound record other than every record of the text (an 8-bit
    // checksum cannot tell it), or only sound records of the text (a line
    // lost whole, as a join and a cut after it make).
    std::string Damage(size_t record, DamageForm form, std::string& what, bool& blind);
    // The text with every console kind printed once between its records
    // (those that may fill a gap only where no record is missing).
    std::string WithConsole();

private:
    std::string Noise();
    void Apply(std::vector<std::string>& lines, size_t line, DamageForm form, std::string& what);

    std::vector<std::string> lines_;  // without their line ends
    std::string end_;                 // the line end the text uses
    std::vector<size_t> records_;     // the lines that hold records
    std::vector<bool> no_gap_after_;  // per line: the next record follows without a gap
    std::set<std::vector<uint8_t>> sound_;  // the records of the text
    std::mt19937 random_;
};

// The image as a dump load leaves it.
struct LoadedImage {
    std::vector<std::vector<uint8_t>> data;
    std::vector<std::vector<uint8_t>> written;  // 1 where a record wrote the byte
    std::vector<uint32_t> bases;
    std::vector<std::pair<uint64_t, uint64_t>> lost, cut_off;
    uint64_t unplaced = 0;
    std::vector<std::pair<uint64_t, uint64_t>> records;  // the ranges the text's sound data records fill
};

// Loads the text as one dump file into a fresh image of the series.
LoadedImage load_dump_text(const std::string& series, const std::string& text);

// The rules on the image of a damaged capture, against the intact one's:
// (1) no byte is written with a value other than the intact image's at that
// address; (2) every byte the intact image has is written with the same
// value, or lies in a lost or cut-off range, or lies in one of as many of the
// intact records as the damaged load has records of unknown place. An empty text when they hold, else the first fault.
std::string check_damaged(const LoadedImage& intact, const LoadedImage& damaged);

// The rule on a capture with console text: the intact image, nothing lost,
// cut off or of unknown place.
std::string check_console(const LoadedImage& intact, const LoadedImage& loaded);

}  // namespace elfscope_test
