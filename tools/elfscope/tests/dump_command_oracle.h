// The damage oracle at the level of the dump commands: each command run in
// this process (command_sweep.h) on a damaged capture of a firmware dump,
// against its run on the intact capture.
//   (1) no wrong result is confirmed: a run that exits 0 prints the intact
//       run's output, and no run prints an "[ OK ]" line the intact run lacks;
//   (2) a command whose result rests on no byte or register the damage left
//       unsure gives the intact result. It rests on none when captures that
//       keep what sure records and the kept register lines give (as the
//       oracle of dump_oracle.h reads the damaged capture) and change every
//       other byte and register, in four ways (two that move every value,
//       fills of 0xA5 and of 0), all give the intact output;
//   (file:line) a run whose output is not the intact one tells why: it holds
//       a "not confirmed" line, and each such line the intact run lacks names
//       as dump-file:line a damaged line that is the first since the start
//       or since the last sound extended address (from it on, what follows
//       is unsure until the next one), or a line that names a register
//       without giving it whole. (A run that refused the capture before its checks is
//       judged by rule (2) alone.)
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "command_sweep.h"
#include "dump_oracle.h"

namespace elfscope_test {

// The firmware whose dumps the commands read, by the series of a layout.
Firmware firmware_of(const std::string& series);

class CommandOracle {
public:
    // The layout must hold the firmware's memory at its own addresses.
    CommandOracle(const Layout& layout, const Firmware& firmware);
    // The faults of the command's run on the damaged capture; what: the
    // outcome, shown with the faults.
    RuleFaults Judge(const CommandVariant& variant, const DamagedCapture& d, const Judgement& j, std::string* what);

private:
    const Outcome& Intact(const CommandVariant& variant);
    // Whether the command's result rests only on what the damaged capture keeps sure.
    bool RestsOnSureOnly(const CommandVariant& variant, const Judgement& j);
    std::string Poisoned(const Judgement& j, int way) const;

    const Layout& layout_;
    DumpCommands commands_;
    ByteModel intact_image_;
    RegisterExpectations intact_registers_;
    std::map<std::string, Outcome> intact_;
    std::map<std::string, bool> sure_only_;  // by variant and what is sure
};

}  // namespace elfscope_test
