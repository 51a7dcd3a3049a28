// Records of a chip model shared by the chip, its package, its peripherals
// and the family databases.
#pragma once

#include <map>
#include <string>
#include <vector>

// Pin kinds.
enum PinKind { kPinSupply = 0, kPinGround, kPinAnalog, kPinIo, kPinControl, kPinCrystal, kPinAntenna, kPinNc };

struct PinDef {
    std::string name;
    int kind = kPinNc;
    int pinIndex = 0;  // package pin index
    int io = -1;       // IO number of an IO pad, -1 for every other pin
};

// A pin-table row from name, kind and package position: an IO pad (kind 3)
// takes the first run of digits of its name as IO number, other pins -1.
PinDef pin_def(const char* name, int kind, int pinIndex);

// Pin-use directions.
enum PinDirection { kUseOutput = 0, kUseInput = 1, kUseBoth = 2, kUseAnalogIn = 3, kUseCrystalOut = 4 };

struct PinUse {
    std::string label;
    int direction = kUseOutput;
};

using PinUseMap = std::map<int, std::vector<PinUse>>;

struct CodeGenIssue {
    int level = 0;  // 0 warning, 1 error, other plain
    std::string text;
};
