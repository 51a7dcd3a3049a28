// The Alder chip family: one class for the six models, on the shared Alder
// clock tree. It knows whether the package has the 32k crystal pin, checks
// the real-time clock choice against it, writes the real-time clock set-up
// and the clock-gate call, and opens the Alder chapters of the online guide.
// The family has no DMA and no set-up prologue or epilogue.
#pragma once

#include "chip.h"

namespace Alder {

class CAlder : public CChip {
public:
    CAlder(int modelIndex, int packageCode, PinDef* pins, CPeripheral** peripherals, int peripheralCount,
           int pinTableSize = -1);

    void OpenHelp(const std::string& name) override;
    std::string GenClockGates() override;
    std::string GenPllAndHclk() override;
    bool CheckClockTree() override;

    // The real-time clock selector's input: 0 the RC oscillator, 1 the crystal.
    int RealtimeSource() const;
    // The guide page of a peripheral name: "/drafts/pg_alder/" and the page
    // of the first matching name prefix, nothing more for no match.
    static std::string GuidePath(const std::string& name);

    bool has32kCrystalPin = false;  // the package has the pin "XA_32K"
};

// The model classes add nothing.
class CAlderK : public CAlder {
public:
    using CAlder::CAlder;
};
class CAlderL : public CAlder {
public:
    using CAlder::CAlder;
};
class CAlderM : public CAlder {
public:
    using CAlder::CAlder;
};
class CAlderN : public CAlder {
public:
    using CAlder::CAlder;
};
class CAlderP : public CAlder {
public:
    using CAlder::CAlder;
};
class CAlderQ : public CAlder {
public:
    using CAlder::CAlder;
};

}  // namespace Alder
