/*
 * Judges a dump command's run on a damaged capture against its run on the intact layout. Judge
 * compares exit codes and non-blank plain output lines with the cached intact outcome, then adds
 * faults under rule 1 (a wrong result confirmed), rule 2 (a changed result that rests only on sure
 * bytes and kept registers) and rule 3 (a missing or misplaced "not confirmed" line). Rule 2 is
 * tested with Poisoned, which rebuilds a capture from the intact byte model and registers, keeps
 * what the Judgement marks sure and changes everything else in four ways. RestsOnSureOnly caches
 * that verdict by variant and by the pattern of what is sure.
 */
#include "dump_command_oracle.h"

#include <cstdio>
#include <set>

#include "dump_layouts.h"
#include "test_support.h"

namespace elfscope_test {

namespace {

// Output is compared after plain() with blank lines dropped, so differences in blank lines never
// count as a change.
std::vector<std::string> output_lines(const std::string& out) {
    std::vector<std::string> lines;
    for (const std::string& line : capture_lines(plain(out)))
        if (!is_blank(line)) lines.push_back(line);
    return lines;
}

bool same(const Outcome& a, const Outcome& b) {
    return a.exit_code == b.exit_code && output_lines(a.out) == output_lines(b.out);
}

// The first line where the outputs differ, for the message.
std::string first_difference(const Outcome& got, const Outcome& want) {
    // i stops at the first unequal line or at the end of the shorter output; "(end)" stands for
    // the side that ran out.
    const std::vector<std::string> a = output_lines(got.out), b = output_lines(want.out);
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return "exit " + std::to_string(got.exit_code) + " (intact " + std::to_string(want.exit_code) + "), \"" +
           escaped(i < a.size() ? a[i] : "(end)") + "\" where the intact run prints \"" +
           escaped(i < b.size() ? b[i] : "(end)") + "\"";
}

// The line numbers a message may name, in both ways of counting lines: the
// first damaged line since the start or since the last sound extended address
// (from it on, what follows is unsure until the next one), and lines that
// name a register without giving it whole.
std::set<size_t> blamable_lines(const Judgement& j) {
    std::set<size_t> numbers;
    bool first = true;
    for (const CaptureLine& line : j.files.lines) {
        const std::vector<uint8_t> record = sound_record(line.text);
        if (!record.empty() && record[3] == 0x04) first = true;
        bool broken = false;
        for (int reg = 0; reg < kRegisters; ++reg)
            broken = broken || (names_register(line.text, reg) && !whole_register_value(line.text, reg));
        if ((line.damaged && first) || broken) numbers.insert({line.number, line.lf_number});
        first = first && !line.damaged;
    }
    return numbers;
}

// The line number named after "dump.txt:" in the text; none: 0.
size_t named_line(const std::string& text) {
    const std::string tag = "dump.txt:";
    // The first "dump.txt:" followed by at least one digit decides the result; occurrences with no
    // digits are passed over.
    for (size_t p = text.find(tag); p != std::string::npos; p = text.find(tag, p + 1)) {
        size_t q = p + tag.size(), n = 0;
        while (q < text.size() && text[q] >= '0' && text[q] <= '9') n = n * 10 + static_cast<size_t>(text[q++] - '0');
        if (q > p + tag.size()) return n;
    }
    return 0;
}

// The ways a byte or register the damage left unsure is changed: two that
// move every value, and two fills that meet what checks compare bytes with
// (the stack fill 0xA5, and 0).
constexpr int kPoisons = 4;
// Way 0 XORs with 0x5A and way 1 adds 0x31, so both change every value; ways 2 and 3 fill with
// 0xA5 and 0. Only the last two entries of kFill are ever read.
uint8_t poisoned_byte(uint8_t v, int way) {
    static const uint8_t kFill[kPoisons] = {0, 0, 0xA5, 0x00};
    return static_cast<uint8_t>(way == 0 ? v ^ 0x5A : way == 1 ? v + 0x31 : kFill[way]);
}
// The same four ways for a 32-bit register value.
uint32_t poisoned_register(uint32_t v, int way) {
    return way == 0 ? v ^ 0x5A5A5A5Au : way == 1 ? v + 0x104 : way == 2 ? 0xA5A5A5A5u : 0;
}

// A register is kept only when the damaged capture gives it, its rule_if_not is 2, it is not
// damaged, and the intact capture gives the same value.
bool register_kept(const Judgement& j, const RegisterExpectations& intact, int reg) {
    const RegisterExpectation& e = j.registers[reg];
    return e.given && e.rule_if_not == 2 && !e.damaged && intact[reg].given && e.value == intact[reg].value;
}

}  // namespace

// Any series containing "birch" maps to the BirchE family; every other series maps to AlderE.
Firmware firmware_of(const std::string& series) {
    const bool birch = series.find("birch") != std::string::npos;
    const std::string family = birch ? "birche" : "aldere";
    return {birch ? "BirchE" : "AlderE", "typical", "v3.0.0", fixture("firmware/rtos.db"),
            fixture("firmware/" + family + "/app_" + family + ".elf")};
}

// The intact byte model and registers are computed once here. layout_ is a reference, so the
// layout must outlive the oracle.
CommandOracle::CommandOracle(const Layout& layout, const Firmware& firmware)
    : layout_(layout),
      commands_(firmware),
      intact_image_(expected_image(layout)),
      intact_registers_(intact_registers(layout)) {}

// Each variant name is run on the intact text at most once; later calls return the cached outcome.
const Outcome& CommandOracle::Intact(const CommandVariant& variant) {
    auto it = intact_.find(variant.Name());
    if (it == intact_.end()) it = intact_.emplace(variant.Name(), commands_.Run(variant, layout_.Text())).first;
    return it->second;
}

// Non-record lines before the first sound record are kept unless they name a register. Each given
// register is rewritten, kept or poisoned. Then each region is written in 16-byte chunks, with an
// extended address record whenever the 64 KiB page changes.
std::string CommandOracle::Poisoned(const Judgement& j, int way) const {
    std::string text;
    size_t first_record = 0;
    while (first_record < layout_.lines.size() && sound_record(layout_.lines[first_record]).empty()) ++first_record;
    for (size_t i = 0; i < first_record; ++i) {
        bool names = false;
        for (int reg = 0; reg < kRegisters; ++reg) names = names || names_register(layout_.lines[i], reg);
        if (!names) text += layout_.lines[i] + "\n";
    }
    for (int reg = 0; reg < kRegisters; ++reg) {
        if (!intact_registers_[reg].given) continue;
        const uint32_t v = intact_registers_[reg].value;
        char line[32];
        std::snprintf(line, sizeof line, "%s: %08X\n", kRegisterNames[reg],
                      register_kept(j, intact_registers_, reg) ? v : poisoned_register(v, way));
        text += line;
    }
    // page starts at -1 so the first chunk always gets its extended address record.
    int64_t page = -1;
    const ByteModel& m = intact_image_;
    for (size_t r = 0; r < m.regions.size(); ++r) {
        for (uint32_t at = 0; at < m.regions[r].size; at += 16) {
            std::vector<uint8_t> data;
            bool known = true;
            // The last chunk of a region may be shorter than 16 bytes.
            for (uint32_t i = at; i < at + 16 && i < m.regions[r].size; ++i) {
                known = known && m.state[r][i] != ByteState::Unknown;
                const bool sure =
                    j.sure[r][i] && m.state[r][i] == ByteState::Given && j.sure_value[r][i] == m.value[r][i];
                data.push_back(sure ? m.value[r][i] : poisoned_byte(m.value[r][i], way));
            }
            // A chunk holding any byte the intact model does not know is left out of the capture
            // entirely.
            if (!known) continue;
            const uint32_t address = m.regions[r].base + at;
            if (page != address >> 16) {
                page = address >> 16;
                text += record_line(0x04, 0, {static_cast<uint8_t>(page >> 8), static_cast<uint8_t>(page)}) + "\n";
            }
            text += record_line(0x00, static_cast<uint16_t>(address), data) + "\n";
        }
    }
    return text + record_line(0x01, 0, {}) + "\n";
}

bool CommandOracle::RestsOnSureOnly(const CommandVariant& variant, const Judgement& j) {
    // What is sure, as a key: the runs of sure bytes and the registers kept.
    std::string key = variant.Name();
    for (int reg = 0; reg < kRegisters; ++reg) key += register_kept(j, intact_registers_, reg) ? "k" : "-";
    for (size_t r = 0; r < j.sure.size(); ++r)
        for (size_t i = 0; i < j.sure[r].size(); ++i)
            if (j.sure[r][i] != (i == 0 ? 0 : j.sure[r][i - 1]))
                key += "/" + std::to_string(r) + ":" + std::to_string(i);
    auto it = sure_only_.find(key);
    if (it != sure_only_.end()) return it->second;
    const Outcome& intact = Intact(variant);
    bool only = true;
    // Stops at the first way whose output differs; all four must match the intact output for
    // "only" to stay true.
    for (int way = 0; way < kPoisons && only; ++way) only = same(commands_.Run(variant, Poisoned(j, way)), intact);
    sure_only_[key] = only;
    return only;
}

RuleFaults CommandOracle::Judge(const CommandVariant& variant, const DamagedCapture& d, const Judgement& j,
                                std::string* what) {
    (void)d;
    RuleFaults faults;
    const Outcome& intact = Intact(variant);
    // Only the first file text of the damaged capture is given to the command.
    const Outcome damaged = commands_.Run(variant, j.files.texts.at(0));
    if (what != nullptr) *what = "exit " + std::to_string(damaged.exit_code);
    // An output identical to the intact run, exit code included, breaks no rule.
    if (same(damaged, intact)) return faults;
    if (damaged.exit_code == 0) faults.add(1, "exit 0: " + first_difference(damaged, intact));
    const std::vector<std::string> intact_lines = output_lines(intact.out);
    const std::set<std::string> intact_set(intact_lines.begin(), intact_lines.end());
    std::vector<std::string> new_unconfirmed;
    for (const std::string& line : output_lines(damaged.out)) {
        if (intact_set.count(line) != 0) continue;
        if (line.rfind("[ OK ]", 0) == 0) faults.add(1, "confirmed: \"" + escaped(line) + "\"");
        if (line.find("not confirmed") != std::string::npos) new_unconfirmed.push_back(line);
    }
    // Rule 2 is checked even for a refused capture: refusing a capture whose result rests only on
    // sure data still counts.
    if (RestsOnSureOnly(variant, j))
        faults.add(2, std::string(damaged.refused ? "the capture refused, " : "") +
                          "its result rests on sure bytes only: " + first_difference(damaged, intact));
    // A capture the command refused to read leaves no result to tell of.
    if (damaged.refused) return faults;
    const std::set<size_t> blamable = blamable_lines(j);
    // With no blamable line, new "not confirmed" lines are not checked for the line they name.
    if (new_unconfirmed.empty()) {
        faults.add(3, "no \"not confirmed\": " + first_difference(damaged, intact));
    } else if (!blamable.empty()) {
        std::string lines;
        for (size_t n : blamable) lines += (lines.empty() ? "" : ", ") + std::to_string(n);
        for (const std::string& line : new_unconfirmed) {
            const size_t n = named_line(line);
            if (blamable.count(n) == 0)
                faults.add(3, "\"" + escaped(line) + "\" names " + (n == 0 ? "no line" : "line " + std::to_string(n)) +
                                  " (it may name: " + lines + ")");
        }
    }
    return faults;
}

}  // namespace elfscope_test
