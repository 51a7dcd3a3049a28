// The "Misc" peripheral of every Birch model: sleep clock accuracy, the
// 32.768 kHz crystal, the RF enable outputs for an external PA/LNA, a clock
// output pin, the pull and drive strength of every IO pad, and the model of
// the pin-control register block that code generation fills.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "birch_pinctrl_image.h"
#include "peripheral.h"

class CChip;

namespace Birch {

struct PadSetting {
    PinDef* pin = nullptr;
    int pull = 0;   // 0 none, 1 up, 2 down
    int spare = 1;  // saved and loaded, not used
    int drive = 2;  // 0 2 mA, 1 4 mA, 2 8 mA, 3 12 mA
};

// The pads that can drive the clock output, in search order, with the value
// of the system-control register at APB_SYSCTRL_BASE + 0x190.
struct ClockOutputRoute {
    int io, b1, b2, b3;
    uint32_t Value() const { return (uint32_t)b3 << 12 | (uint32_t)b2 << 7 | (uint32_t)b1 << 1 | 0x41; }
};
constexpr int kClockOutputRoutes = 18;
extern const ClockOutputRoute clock_output_routes[kClockOutputRoutes];
// The first route of the IO, null when there is none.
const ClockOutputRoute* find_clock_output_route(int io);

class CIoControl : public CPeripheral {
public:
    // ioPins: the model's IO list.
    explicit CIoControl(const std::vector<PinDef*>& ioPins);

    std::string Save() override;
    bool Load(const std::string& key, const std::string& value) override;
    void Reset() override;
    bool DoValidate() override;
    std::string GenSetupCode() override;
    std::string GenSleepCode() override;
    void DoDrawEditor() override;
    void DoCollectPins(PinUseMap& uses) override;
    void DoDraw(float x, float y, float w, float h, ImDrawList* drawList) override;

    void DrawPinLinks();
    // "// dump PINCTRL registers" and one line per register word that the
    // working image changed, of the OUT_CTRL registers, IN_CTRL, PS_CTRL,
    // PE_CTRL and DR_CTRL.
    std::string DumpPinctrlRegisters() const;
    // Copies the reset image over the working image.
    void ResetWorkImage() { pinctrlWorkImage = pinctrlResetImage; }

    int crystalInIo = 5;
    int crystalOutIo = 6;
    int sca = 500;
    bool crystal32k = false;
    bool crystalAvailable = false;
    PinctrlImage pinctrlResetImage;
    PinctrlImage pinctrlWorkImage{};
    std::vector<PadSetting> padSettings;
    int rf_rx_en = -1;
    int rf_tx_en = -1;
    // Kept across a Reset.
    bool enClkOutput = false;
    int clkOutputDiv = 0;
    int clkOutputPin = 0;
    std::vector<PinDef*> rfTxCandidates, rfRxCandidates, clkOutputCandidates;

protected:
    // For a family that reuses the class with its own pin-mux emitter, pad
    // functions of the RF enable outputs and number of OUT_CTRL registers.
    CIoControl(const std::vector<PinDef*>& ioPins, const CPinCodeGen* pinCodeGen, int rfRxFunction,
               int rfTxFunction, int outCtrlWords);

private:
    int rfRxFunction_, rfTxFunction_;
    int outCtrlWords_;
};

// The "Misc" peripheral of the chip as a CIoControl, null when there is none.
CIoControl* find_io_control(const CChip& chip);

// The sleep clock accuracy check of a family's "Misc" peripheral: the
// warning "SCA is too small." below 10 ppm. The design stays valid (true).
bool check_sleep_clock_accuracy(CPeripheral& misc, int sca);

}  // namespace Birch
