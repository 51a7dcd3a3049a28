/*
 * Implements the "Misc" peripheral. The constructor makes one pad setting per IO pin and the
 * candidate lists for the RF enable and clock output pins. Save writes key=value pairs that Load
 * reads back one key at a time, and Reset restores defaults, taking pulls from the PINCTRL reset
 * image. GenSetupCode sends every setting through pinCodeGen, and GenSleepCode lists the
 * pinctrlWorkImage words that differ from the reset image. DoCollectPins claims exactly the pins
 * that the enabled features drive.
 */
#include "birch_io_control.h"

#include <algorithm>
#include <cstdio>

#include "birch_pin_code_gen.h"
#include "birch_pin_functions.h"
#include "birch_pin_helpers.h"
#include "chip.h"
#include "design_values.h"
#include "text_util.h"

namespace Birch {

// Worked value for the route of IO9 {9, 13, 0, 6}: 6 << 12 is 0x6000 and 13 << 1 is 0x1A. Adding
// 0x41 gives 0x605B.
const ClockOutputRoute clock_output_routes[kClockOutputRoutes] = {
    {36, 13, 0, 0},  {37, 13, 0, 0},  {0, 13, 0, 0},  {9, 13, 0, 6},  {18, 13, 0, 12}, {27, 13, 0, 18},
    {20, 0, 14, 0},  {2, 0, 14, 8},   {11, 0, 14, 12}, {29, 0, 14, 16}, {16, 0, 15, 0},  {7, 0, 15, 6},
    {25, 0, 15, 8},  {34, 0, 15, 3},  {17, 0, 17, 0}, {8, 0, 17, 6},   {26, 0, 17, 8},  {35, 0, 17, 3},
};

// This is a linear scan, so the first entry for an IO wins.
const ClockOutputRoute* find_clock_output_route(int io)
{
    for (const ClockOutputRoute& r : clock_output_routes)
        if (r.io == io) return &r;
    return nullptr;
}

// The result is null when no "Misc" peripheral exists or when it is not a CIoControl.
CIoControl* find_io_control(const CChip& chip) { return dynamic_cast<CIoControl*>(chip.FindPeripheral("Misc")); }

// Only IO-kind pins count as pads.
static bool has_pad(const std::vector<PinDef*>& pins, int io)
{
    return std::any_of(pins.begin(), pins.end(), [io](const PinDef* p) { return p->kind == kPinIo && p->io == io; });
}

// The Birch variant uses its own emitter, the Birch RF enable pad functions and 7 OUT_CTRL words.
CIoControl::CIoControl(const std::vector<PinDef*>& ioPins)
    : CIoControl(ioPins, &birch_pin_code_gen, kFnRfRxEnable, kFnRfTxEnable, 7)
{
}

CIoControl::CIoControl(const std::vector<PinDef*>& ioPins, const CPinCodeGen* pinCodeGen, int rfRxFunction,
                       int rfTxFunction, int outCtrlWords)
    : CPeripheral("Misc", pinCodeGen, nullptr, nullptr), pinctrlResetImage(pinctrl_reset_image),
      rfRxFunction_(rfRxFunction), rfTxFunction_(rfTxFunction), outCtrlWords_(outCtrlWords)
{
    // Pad settings follow the order of ioPins. Save and Load key each pad by its position, so
    // reordering the list changes which pad a saved entry applies to.
    for (PinDef* p : ioPins) padSettings.push_back({p, 0, 1, 2});
    // The crystal is offered only when the model has both of its pads.
    crystalAvailable = has_pad(ioPins, crystalInIo) && has_pad(ioPins, crystalOutIo);
    static const int rxIos[] = {11, 12, 13, 14, 15, 16, 17, 34, 35};
    static const int txIos[] = {4, 5, 6, 7, 8, 9, 10, 34, 35};
    collect_pins_by_io(ioPins, rxIos, 9, &rfRxCandidates);
    collect_pins_by_io(ioPins, txIos, 9, &rfTxCandidates);
    // The route table is in search order, so its IOs are sorted ascending before they are
    // collected as clock output candidates.
    std::vector<int> outIos;
    for (const ClockOutputRoute& r : clock_output_routes) outIos.push_back(r.io);
    std::sort(outIos.begin(), outIos.end());
    collect_pins_by_io(ioPins, outIos.data(), (int)outIos.size(), &clkOutputCandidates);
}

// Fixed keys come first, with flags written as 0 or 1. Then each pad is written as
// "index=pull|spare|drive,". For example, pad 3 with pull up and drive 8 mA gives "3=1|1|2,".
std::string CIoControl::Save()
{
    std::string s;
    const std::pair<const char*, int> pairs[] = {
        {"sca", sca},
        {"crystal32k", crystal32k ? 1 : 0},
        {"rf_rx_en", rf_rx_en},
        {"rf_tx_en", rf_tx_en},
        {"enClkOutput", enClkOutput ? 1 : 0},
        {"clkOutputDiv", clkOutputDiv},
        {"clkOutputPin", clkOutputPin},
    };
    for (const auto& [key, value] : pairs) s += str_format("%s=%d,", key, value);
    for (size_t i = 0; i < padSettings.size(); i++) {
        const PadSetting& p = padSettings[i];
        s += str_format("%d=%d|%d|%d,", (int)i, p.pull, p.spare, p.drive);
    }
    return s;
}

// Returns false for an unknown key or a value that fails to read.
bool CIoControl::Load(const std::string& key, const std::string& value)
{
    if (key == "sca") return read_int(value, sca, INT_MIN, INT_MAX);  // as its editor, unclamped
    if (key == "rf_rx_en") return read_pin_of(value, rf_rx_en, rfRxCandidates);
    if (key == "rf_tx_en") return read_pin_of(value, rf_tx_en, rfTxCandidates);
    if (key == "clkOutputDiv") return read_int(value, clkOutputDiv, 0, 1023);
    if (key == "clkOutputPin") return read_pin(value, clkOutputPin);
    if (key == "enClkOutput") return read_flag(value, enClkOutput);
    // A model without the crystal's pads keeps it off.
    if (key == "crystal32k") {
        bool on = false;
        if (!read_flag(value, on)) return false;
        // A valid value still returns true when it is forced off.
        crystal32k = on && crystalAvailable;
        return true;
    }
    // Only a pad's number alone is its key.
    const int i = parse_digit_run(key);
    if (i < 0 || i >= (int)padSettings.size() || key != std::to_string(i)) return false;
    // The value is read into a copy so that a bad item leaves the stored pad unchanged. Pull must
    // be 0 to 2, drive 0 to 3, and spare may be any integer.
    PadSetting read = padSettings[i];
    if (!read_list(value, 3, 1, false, [&](size_t k, const std::string& item) {
            return k == 0   ? read_int(item, read.pull, 0, 2)
                   : k == 1 ? read_int(item, read.spare)
                            : read_int(item, read.drive, 0, 3);
        }))
        return false;
    padSettings[i] = read;
    return true;
}

// The clock output fields are not reset here.
void CIoControl::Reset()
{
    sca = 500;
    crystal32k = false;
    rf_rx_en = rf_tx_en = -1;
    // The two words are combined so that bit n is IO n. For example, IO33 is bit 1 of the second
    // word.
    uint64_t pullEnable = pinctrlResetImage[kPeCtrl] | (uint64_t)pinctrlResetImage[kPeCtrl + 1] << 32;
    uint64_t pullUp = pinctrlResetImage[kPsCtrl] | (uint64_t)pinctrlResetImage[kPsCtrl + 1] << 32;
    for (PadSetting& p : padSettings) {
        int io = p.pin->io;
        p.pull = 0;
        p.spare = 1;
        p.drive = io == 1 ? 3 : 2;
        // A set PE bit enables the pull, and the PS bit chooses up (1) or down (2). IOs outside 0
        // to 63 keep pull 0.
        if (io >= 0 && io < 64 && (pullEnable >> io & 1)) p.pull = (pullUp >> io & 1) ? 1 : 2;
    }
}

// Below 10 it only warns and never fails validation.
bool check_sleep_clock_accuracy(CPeripheral& misc, int sca)
{
    if (sca < 10) misc.Warning("SCA is too small.");
    return true;
}

bool CIoControl::DoValidate() { return check_sleep_clock_accuracy(*this, sca); }

// Pull and drive go first for every pad, then the RF enable muxes, then the clock output. The
// Birch emitter returns no text for pull and drive and only updates the image.
std::string CIoControl::GenSetupCode()
{
    std::string text;
    for (const PadSetting& p : padSettings) {
        text += pinCodeGen->Emit_PINCTRL_Pull(p.pin->io, p.pull);
        text += pinCodeGen->Emit_PINCTRL_SetDriveStrength(p.pin->io, p.drive);
    }
    if (rf_rx_en >= 0) text += pinCodeGen->Emit_PINCTRL_SetPadMux(rf_rx_en, rfRxFunction_);
    if (rf_tx_en >= 0) text += pinCodeGen->Emit_PINCTRL_SetPadMux(rf_tx_en, rfTxFunction_);
    if (enClkOutput && clkOutputPin >= 0) {
        text += pinCodeGen->Emit_SYSCTRL_EnableClockOutput(1, (uint16_t)clkOutputDiv);
        append_format_line(text, "// PINCTRL_SelClockOutput(%d)", clkOutputPin);
        text += pinCodeGen->Emit_PINCTRL_SetPadMux(clkOutputPin, kFnClockOutput);
        // A pin with no route gets no write to the 0x190 register.
        if (const ClockOutputRoute* r = find_clock_output_route(clkOutputPin))
            append_format_line(text, "io_write(APB_SYSCTRL_BASE + 0x190, 0x%08x);", r->Value());
    }
    return text;
}

std::string CIoControl::GenSleepCode() { return DumpPinctrlRegisters(); }

// Each listed register array is compared word by word. Only changed words are printed, with the
// reset value in the trailing comment.
std::string CIoControl::DumpPinctrlRegisters() const
{
    std::string text = "// dump PINCTRL registers\n";
    const struct {
        const char* name;
        int first, count;
    } arrays[] = {{"APB_PINCTRL->OUT_CTRL", kOutCtrl, outCtrlWords_},
                  {"APB_PINCTRL->IN_CTRL", kInCtrl, 11},
                  {"APB_PINCTRL->PS_CTRL", kPsCtrl, 2},
                  {"APB_PINCTRL->PE_CTRL", kPeCtrl, 2},
                  {"APB_PINCTRL->DR_CTRL", kDrCtrl, 3}};
    for (const auto& a : arrays)
        for (int i = 0; i < a.count; i++) {
            uint32_t work = pinctrlWorkImage[a.first + i], reset = pinctrlResetImage[a.first + i];
            if (work != reset) append_format_line(text, "%s[%d] = 0x%08x; // 0x%08x", a.name, i, work, reset);
        }
    return text;
}

// PinIndexOfIo gives a negative index for an IO that is not a pin of this model, and that use is
// skipped.
void CIoControl::DoCollectPins(PinUseMap& uses)
{
    auto use = [&](bool on, int io, const char* label, int direction) {
        int pin = on ? PinIndexOfIo(io) : -1;
        if (pin >= 0) AddPinUse(uses, pin, label, direction);
    };
    bool crystal = crystalAvailable && crystal32k;
    use(crystal, crystalInIo, "32.768kHz Crystal In", kUseAnalogIn);
    use(crystal, crystalOutIo, "32.768kHz Crystal Out", kUseCrystalOut);
    use(enClkOutput && clkOutputPin >= 0, clkOutputPin, "Clock Output", kUseOutput);
    use(rf_rx_en >= 0, rf_rx_en, "RF.RxEn", kUseOutput);
    use(rf_tx_en >= 0, rf_tx_en, "RF.TxEn", kUseOutput);
}

}  // namespace Birch
