// The Cedar chip family: one class for the four models, on the shared Cedar
// clock tree. It takes the clock-gate code, the set-up epilogue and the
// "Misc" image reset from the Birch chip and adds its own online guide,
// clock-selection, PLL and DMA code, clock-tree, DMA and reserved-pin checks,
// and the rows of the DMA summary.
#pragma once

#include "chip.h"

namespace Birch {
class CUSB;
}

namespace Cedar {

// The "USB" peripheral of the Cedar chip built last (null without one); the
// reserved-pin check reads it.
extern Birch::CUSB* cedarUsb;

class CCedar : public CChip {
public:
    // pinTableSize: rows of the pin table; package positions past them are "NC".
    CCedar(int modelIndex, int packageCode, PinDef* pins, CPeripheral** peripherals, int peripheralCount,
           int pinTableSize);

    // Resets the "Misc" pin-control working image, once per generation and
    // before any code (loom_soc_init too), and points the pin-mux emitter at
    // it; the set-up prologue therefore adds nothing.
    void StartCodeGeneration() override;
    std::string GenSetupEpilogue() override;
    void OpenHelp(const std::string& name) override;
    std::string GenClockGates() override;
    std::string GenClockSelect() override;
    std::string GenPllAndHclk() override;
    std::string GenDmaSelect(const std::set<int>& items) override;
    bool CheckClockTree() override;
    bool CheckDma(const std::set<int>& items) override;
    bool CheckPins(const PinUseMap& uses) override;
    void DrawDmaRow(int item) override;

    // The guide page of a peripheral name: "/drafts/pg_cedar/" and the page
    // of the first matching name prefix, nothing more for no match.
    static std::string GuidePath(const std::string& name);
};

// The model classes add nothing.
class CCedarK : public CCedar {
public:
    using CCedar::CCedar;
};
class CCedarL : public CCedar {
public:
    using CCedar::CCedar;
};
class CCedarM : public CCedar {
public:
    using CCedar::CCedar;
};
class CCedarN : public CCedar {
public:
    using CCedar::CCedar;
};

}  // namespace Cedar
