// The Birch chip family: one class for the five models, on the shared Birch
// clock tree. It adds the online guide, the clock-gate, clock-selection, PLL
// and DMA code, the clock-tree, DMA and reserved-pin checks, and the rows of
// the DMA summary.
#pragma once

#include "chip.h"

namespace Birch {

class CIoControl;
class CUSB;

// Birch chip operations that work on any chip, for the families that run
// them too: the clock-gate call of every clocked peripheral (the pin
// controller's item first, named as the family's SDK names it), the set-up
// epilogue ("Misc" register dump, then GPIO0's low-power code), and the reset
// of the "Misc" working image (returns the Misc peripheral, null without one).
std::string clock_gates_text(const CChip& chip, const char* pinCtrlItem = "SYSCTRL_ITEM_APB_PinCtrl");
std::string setup_epilogue_text(const CChip& chip);
CIoControl* reset_pinctrl_work_image(const CChip& chip);
// The warning for each pin of the USB's D+ or D- pad that another peripheral
// uses; nothing without a USB or while its PHY, without pull, needs no clock.
void check_usb_reserved_pins(CChip& chip, const CUSB* usb, const PinUseMap& uses);

class CBirch : public CChip {
public:
    CBirch(int modelIndex, int packageCode, PinDef* pins, CPeripheral** peripherals, int peripheralCount,
           int pinTableSize = -1);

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

    // The guide page of a peripheral name: host, "/drafts/pg_birch/" and the
    // page of the first matching name prefix, nothing more for no match.
    static std::string GuidePath(const std::string& name);

private:
    CUSB* usb_ = nullptr;
};

// The model classes add nothing.
class CBirchK : public CBirch {
public:
    using CBirch::CBirch;
};
class CBirchL : public CBirch {
public:
    using CBirch::CBirch;
};
class CBirchM : public CBirch {
public:
    using CBirch::CBirch;
};
class CBirchN : public CBirch {
public:
    using CBirch::CBirch;
};
class CBirchP : public CBirch {
public:
    using CBirch::CBirch;
};

}  // namespace Birch
