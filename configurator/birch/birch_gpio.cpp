/*
 * Models one GPIO bank of a Birch chip. Each pin's pad class comes from fixed IO sets, and the
 * per-pin settings, together with five low-power flags shared across instances, are saved, loaded,
 * reset, checked and turned into SDK setup and sleep code. The shared flags live in one
 * GpioLowPower object: instance 0 saves and loads it (asDeeperWakeupSource loads on any instance),
 * emits sleep code for it and validates it across both banks. On instance 0, validation looks up
 * "Misc" and "GPIO1" on the chip and compares the pull each wake-up pin needs with the pull Misc
 * sets on that pad.
 */
#include "birch_gpio.h"

#include <algorithm>
#include <set>

#include "birch_io_control.h"
#include "birch_pin_code_gen.h"
#include "birch_pin_functions.h"
#include "chip.h"
#include "design_values.h"
#include "text_util.h"

namespace Birch {

static bool in(const std::set<int>& s, int io) { return s.count(io) != 0; }

// Takes the set by value and adds first..last inclusive, so nested calls build unions;
// io_range(io_range({}, 0, 17), 21, 25) holds 0 to 17 and 21 to 25.
static std::set<int> io_range(std::set<int> s, int first, int last)
{
    for (int i = first; i <= last; i++) s.insert(i);
    return s;
}

// The sets are Type-A, Type-B and wake-up, in that order; every Type-A IO lies inside the Type-B
// ranges, and the wake-up set is the Type-B set without IO 38 to 41.
static const GpioPadTypes birch_pad_types = {
    {0, 5, 6, 21, 22, 23, 36, 37},
    io_range(io_range(io_range({}, 0, 17), 21, 25), 29, 41),
    io_range(io_range(io_range({}, 0, 17), 21, 25), 29, 37),
};

// The public constructor binds a bank to the Birch pad sets, the Birch pin-mux emitter and the one
// birchLowPower, so every Birch GPIO edits the same shared settings.
CGPIO::CGPIO(const char* name, const std::vector<PinDef*>& bank, const char* clockGateItem,
             const char* irqCallbackId)
    : CGPIO(name, &birch_pin_code_gen, birch_pad_types, birchLowPower, bank, clockGateItem, irqCallbackId)
{
}

CGPIO::CGPIO(const char* name, const CPinCodeGen* pinCodeGen, const GpioPadTypes& types, GpioLowPower& lowPower,
             const std::vector<PinDef*>& bank, const char* clockGateItem, const char* irqCallbackId)
    : CPeripheral(name, pinCodeGen, clockGateItem, irqCallbackId), lowPower(lowPower)
{
    for (PinDef* p : bank) {
        GpioPinConfig c;
        c.pin = p;
        c.typeA = in(types.typeA, p->io);
        c.typeB = in(types.typeB, p->io);
        c.wakeupCapable = in(types.wakeup, p->io);
        // Type-A first: every Type-A IO is in the Type-B set too.
        c.typeName = c.typeA ? "Type-A" : !c.typeB ? "Type-C" : c.wakeupCapable ? "Type-B + Wake-up" : "Type-B";
        hasTypeA = hasTypeA || c.typeA;
        pins.push_back(c);
    }
}

std::string CGPIO::Save()
{
    std::string s = CPeripheral::Save();
    s.reserve(500);
    // Only instance 0 writes the five shared settings, so they appear once per design, with each
    // flag written as 1 or 0.
    if (instance == 0) {
        const GpioLowPower& lp = lowPower;
        const std::pair<const char*, int> shared[] = {{"asDeeperWakeupSource", lp.asDeeperWakeupSource ? 1 : 0},
                                                      {"deeperWakeupLevel", lp.deeperWakeupLevel},
                                                      {"retentionTypeA", lp.retentionTypeA ? 1 : 0},
                                                      {"retentionTypeB", lp.retentionTypeB ? 1 : 0},
                                                      {"highZTypeB", lp.highZTypeB ? 1 : 0}};
        for (const auto& [key, value] : shared) s += str_format("%s=%d,", key, value);
    }
    // Pins are keyed by their index in the bank, not by IO number; a used output at index 3
    // driving 1 saves as "3=1|1|1|0|0|0,".
    for (size_t i = 0; i < pins.size(); i++) {
        const GpioPinConfig& p = pins[i];
        std::string v = str_format("%d|%d|%d|%d|%d|%d", p.used ? 1 : 0, p.direction, p.value, p.irqMode,
                                   p.deepSleepWakeup ? 1 : 0, p.wakeupMode);
        s += str_format("%d=%s,", (int)i, v.c_str());
    }
    return s;
}

// A pin's "used|direction|value|irqMode|deepSleepWakeup|wakeupMode"; a pin
// that cannot wake the chip has no wake-up settings: they are 0, as the
// program writes them, and another value is refused.
bool CGPIO::LoadPin(GpioPinConfig& pin, const std::string& value)
{
    // The pieces are read into a copy, which is written back only when read_list succeeds, so a
    // bad piece leaves the pin as it was.
    GpioPinConfig read = pin;
    bool wakeup = false;
    int mode = 0;
    const auto cannotWake = [&](const char* takes) {
        return str_format("%s (IO %d cannot wake the chip)", takes, pin.pin ? pin.pin->io : -1);
    };
    if (!read_list(value, 6, 6, false, [&](size_t k, const std::string& item) {
            switch (k) {
            case 0: return read_yes_no(item, read.used);
            case 1: return read_int(item, read.direction, 0, 3);
            case 2: return read_int(item, read.value, 0, 1);
            case 3: return read_int(item, read.irqMode, 0, 6);
            case 4:
                if (!read_yes_no(item, wakeup)) return false;
                return wakeup && !pin.wakeupCapable ? refuse_value(cannotWake("0, f or false")) : true;
            default:
                if (!read_int(item, mode, 0, 4)) return false;
                return mode != 0 && !pin.wakeupCapable ? refuse_value(cannotWake("0")) : true;
            }
        }))
        return false;
    read.deepSleepWakeup = wakeup;
    read.wakeupMode = mode;
    pin = read;
    return true;
}

bool CGPIO::Load(const std::string& key, const std::string& value)
{
    // This key is accepted on any instance, unlike the other four shared keys, which only instance
    // 0 loads; either way it writes the one shared object.
    if (key == "asDeeperWakeupSource") return read_flag(value, lowPower.asDeeperWakeupSource);
    if (instance == 0) {
        if (key == "deeperWakeupLevel") return read_int(value, lowPower.deeperWakeupLevel, 0, 1);
        const std::pair<const char*, bool*> flags[] = {{"retentionTypeA", &lowPower.retentionTypeA},
                                                       {"retentionTypeB", &lowPower.retentionTypeB},
                                                       {"highZTypeB", &lowPower.highZTypeB}};
        for (const auto& [k, flag] : flags)
            if (key == k) return read_flag(value, *flag);
    }
    // Only the pin's number alone is its key.
    const int n = parse_digit_run(key);
    // Comparing with std::to_string(n) accepts only the plain decimal form, so keys such as "03"
    // or "3x" are not taken as pins and go on to CPeripheral::Load.
    if (n >= 0 && n < (int)pins.size() && key == std::to_string(n)) return LoadPin(pins[n], value);
    return CPeripheral::Load(key, value);
}

void CGPIO::Reset()
{
    // Any instance's Reset clears asDeeperWakeupSource in the shared settings, while the level and
    // the retention and High-Z flags keep their values.
    configIsr = enableClk = useDMA = false;
    ResetIsrName();
    lowPower.asDeeperWakeupSource = false;
    for (GpioPinConfig& p : pins) {
        p.used = false;
        p.direction = p.value = p.irqMode = 0;
        p.deepSleepWakeup = false;
        p.wakeupMode = 0;
    }
}

int CGPIO::UsedCount() const
{
    return (int)std::count_if(pins.begin(), pins.end(), [](const GpioPinConfig& p) { return p.used; });
}

// Pull that a wake-up condition needs: 1 up for low level or falling edge, 2
// down for high level or rising edge, 0 none for any edge.
static int wakeup_pull(int wakeupMode)
{
    // The result also indexes the three pull messages in CheckWakeupPins, so it must stay within 0
    // to 2.
    if (wakeupMode == 0 || wakeupMode == 3) return 1;
    if (wakeupMode == 1 || wakeupMode == 2) return 2;
    return 0;
}

const char* gpio_int_source(int irqMode)
{
    static const char* const sources[7] = {
        nullptr,
        "GIO_INT_EN_LOGIC_HIGH_OR_RISING_EDGE, GIO_INT_EDGE",
        "GIO_INT_EN_LOGIC_LOW_OR_FALLING_EDGE, GIO_INT_EDGE",
        "GIO_INT_EN_LOGIC_HIGH_OR_RISING_EDGE | GIO_INT_EN_LOGIC_LOW_OR_FALLING_EDGE, GIO_INT_EDGE",
        "GIO_INT_EN_LOGIC_HIGH_OR_RISING_EDGE, GIO_INT_LOGIC",
        "GIO_INT_EN_LOGIC_LOW_OR_FALLING_EDGE, GIO_INT_LOGIC",
        "GIO_INT_EN_LOGIC_HIGH_OR_RISING_EDGE | GIO_INT_EN_LOGIC_LOW_OR_FALLING_EDGE, GIO_INT_LOGIC",
    };
    // Mode 0 and anything outside 1 to 6 give null, which callers use to skip the interrupt call.
    return irqMode >= 1 && irqMode <= 6 ? sources[irqMode] : nullptr;
}

std::string CGPIO::GenSetupCode()
{
    std::string s;
    // At setup the chosen retention and High-Z groups are switched off (argument 0); GenSleepCode
    // switches them on (argument 1) before sleep.
    if (instance == 0) {
        if (lowPower.retentionTypeA) s += "GIO_EnableRetentionGroupA(0);";
        if (lowPower.retentionTypeB) s += "GIO_EnableRetentionGroupB(0);";
        if (lowPower.highZTypeB) s += "GIO_EnableHighZGroupB(0);";
    }
    // Pad muxing is emitted for every used pin even with the clock off; the direction, interrupt,
    // wake-up and output calls below need enableClk.
    for (const GpioPinConfig& p : pins)
        if (p.used) s += pinCodeGen->Emit_PINCTRL_SetPadMux(p.pin->io, kFnGpio);
    if (enableClk)
        for (const GpioPinConfig& p : pins) {
            if (!p.used) continue;
            int io = p.pin->io;
            s += str_format("GIO_SetDirection((GIO_Index_t)%d, (GIO_Direction_t)%d);\n", io, p.direction);
            // For example, an input on IO 5 with irqMode 2 gets
            // GIO_ConfigIntSource((GIO_Index_t)5, GIO_INT_EN_LOGIC_LOW_OR_FALLING_EDGE,
            // GIO_INT_EDGE); a High-Z pin (direction 3) gets only its direction call.
            bool input = p.direction == kGpioInput || p.direction == kGpioBoth;
            if (input && gpio_int_source(p.irqMode))
                s += str_format("GIO_ConfigIntSource((GIO_Index_t)%d, %s);\n", io, gpio_int_source(p.irqMode));
            // Deep-sleep wake-up is emitted only for a pin set to input alone, with its pull taken
            // from wakeup_pull; mode 4 (any edge), for example, gives 0.
            if (p.direction == kGpioInput && p.wakeupCapable && p.deepSleepWakeup)
                s += str_format("GIO_EnableDeepSleepWakeupSource((GIO_Index_t)%d, 1, %d, (pinctrl_pull_mode_t)%d);\n",
                                io, p.wakeupCapable ? 1 : 0, wakeup_pull(p.wakeupMode));
            if (p.direction == kGpioOutput || p.direction == kGpioBoth)
                s += str_format("GIO_WriteValue((GIO_Index_t)%d, %d);\n", io, p.value);
        }
    return s + CPeripheral::GenSetupCode();
}

std::string CGPIO::GenSleepCode()
{
    // Only instance 0 emits sleep code, since every line it writes comes from the shared settings.
    if (instance != 0) return {};
    std::string s;
    const GpioLowPower& lp = lowPower;
    if (lp.asDeeperWakeupSource)
        s += str_format("GIO_EnableDeeperSleepWakeupSourceGroupA(1, %d);\n", lp.deeperWakeupLevel);
    if (lp.retentionTypeA) s += "GIO_EnableRetentionGroupA(1);\n";
    if (lp.highZTypeB) s += "GIO_EnableHighZGroupB(1);\n";
    if (lp.retentionTypeB) s += "GIO_EnableRetentionGroupB(1);\n";
    return s;
}

// The pull of the Misc pad of an IO, -1 when Misc has none.
static int misc_pull(CPeripheral* misc, int io)
{
    // Returns the pull of the first pad setting for this IO, and -1 when misc is not a CIoControl
    // or has no such pad; -1 matches no expected pull, so such a pin fails every pull check below.
    if (auto* m = dynamic_cast<CIoControl*>(misc))
        for (const PadSetting& p : m->padSettings)
            if (p.pin->io == io) return p.pull;
    return -1;
}

bool CGPIO::CheckWakeupPins(CGPIO* gpio, CPeripheral* misc, bool* typeAInput, bool* typeBOutput,
                            bool* typeBDeepWakeup, bool* typeADeepWakeup)
{
    // misc must be non-null; DoValidate calls here only after finding Misc.
    bool ok = true;
    // A bank whose clock is off contributes no flags and no errors.
    if (!gpio->enableClk) return ok;
    const GpioLowPower& lp = gpio->lowPower;
    for (const GpioPinConfig& p : gpio->pins) {
        if (!p.used) continue;
        int io = p.pin->io;
        // Only pins set to output alone count here, not bi-directional ones, and only if they are
        // not Type-A.
        if (p.direction == kGpioOutput && !p.typeA) *typeBOutput = true;
        if (p.direction != kGpioInput) continue;
        if (p.typeA) {
            *typeAInput = true;
            int pull = misc_pull(misc, io);
            // DEEPER wake-up on low level wants pull-up (1) and on high level pull-down (2); any
            // other pull, including none (0) or no Misc pad (-1), is an error.
            if (lp.asDeeperWakeupSource && lp.deeperWakeupLevel == 0 && pull != 1) {
                misc->Error("wake-up source IO %d should be pulled UP", io);
                ok = false;
            } else if (lp.asDeeperWakeupSource && lp.deeperWakeupLevel == 1 && pull != 2) {
                misc->Error("wake-up source IO %d should be pulled DOWN", io);
                ok = false;
            }
        }
        if (!p.wakeupCapable || !p.deepSleepWakeup) continue;
        (p.typeA ? *typeADeepWakeup : *typeBDeepWakeup) = true;
        int expected = wakeup_pull(p.wakeupMode), pull = misc_pull(misc, io);
        // No pull (0) is always allowed here; otherwise the pull must equal wakeup_pull's, so mode
        // 2 (rising) expects 2, and a pull-up (1) reports texts[2].
        if (pull != expected && pull != 0) {
            static const char* const texts[3] = {"wake-up source IO %d should not be pulled in PinCtrl",
                                                 "wake-up source IO %d should be pulled UP or not pulled in PinCtrl",
                                                 "wake-up source IO %d should be pulled DOWN or not pulled in PinCtrl"};
            misc->Error(texts[expected], io);
            ok = false;
        }
        // A DEEP condition of high level (1) clashes with DEEPER waking on low, and low level (0)
        // clashes with DEEPER waking on high; the edge modes never clash.
        bool conflict =
            (lp.deeperWakeupLevel == 0 && p.wakeupMode == 1) || (lp.deeperWakeupLevel != 0 && p.wakeupMode == 0);
        if (p.typeA && lp.asDeeperWakeupSource && conflict) {
            gpio->Error("wake-up source IO %d trigger mode for DEEP & DEEPER conflicts", io);
            ok = false;
        }
    }
    return ok;
}

bool CGPIO::DoValidate()
{
    // These per-pin warnings run on every instance whose clock is on, and they never make
    // validation fail.
    if (enableClk)
        for (const GpioPinConfig& p : pins) {
            if (!p.used) continue;
            if (p.direction == kGpioBoth) Warning("IO %d is set to Bi-direction, which is not recommended", p.pin->io);
            if ((p.direction == kGpioInput || p.direction == kGpioBoth) && p.irqMode == 6)
                Warning("IO %d is always triggering IRQ, which is not recommended", p.pin->io);
        }
    // The cross-bank checks run once, from instance 0, and only when the chip has "Misc"; if GPIO1
    // is not found it is simply skipped.
    if (instance != 0 || !chip) return true;
    CPeripheral* misc = chip->FindPeripheral("Misc");
    if (!misc) return true;
    auto* gpio1 = dynamic_cast<CGPIO*>(chip->FindPeripheral("GPIO1"));
    bool typeAInput = false, typeBOutput = false, typeBDeepWakeup = false, typeADeepWakeup = false;
    // Both banks are checked before the results are combined, so GPIO1's errors are reported even
    // when GPIO0 already failed, and the four flags gather over both banks.
    bool r0 = CheckWakeupPins(this, misc, &typeAInput, &typeBOutput, &typeBDeepWakeup, &typeADeepWakeup);
    bool r1 = gpio1 ? CheckWakeupPins(gpio1, misc, &typeAInput, &typeBOutput, &typeBDeepWakeup, &typeADeepWakeup)
                    : true;
    const GpioLowPower& lp = lowPower;
    if (lp.asDeeperWakeupSource && !typeAInput)
        misc->Warning("Type-A IO are enabled as wakeup source for DEEPER sleep,\nbut no Type-A IO is configured to "
                      "INPUT");
    if (lp.asDeeperWakeupSource && !lp.retentionTypeA)
        misc->Warning("Type-A IO should be retained for DEEPER SLEEP waking up");
    if (typeADeepWakeup && !lp.retentionTypeA) misc->Warning("Type-A IO should be retained for DEEP SLEEP waking up");
    if (lp.highZTypeB && !typeBOutput)
        misc->Warning("Type-B High-Z enabled,\nbut no Type-B IO is configured to OUTPUT");
    // Only the pull and trigger errors make this false; the four Misc warnings above do not.
    return r0 && r1;
}

void CGPIO::DoCollectPins(PinUseMap& uses)
{
    for (const GpioPinConfig& p : pins) {
        if (!p.used) continue;
        // High-Z pins are recorded as kUseBoth, the same as bi-directional ones.
        int direction = p.direction == kGpioInput ? kUseInput : p.direction == kGpioOutput ? kUseOutput : kUseBoth;
        AddPinUse(uses, p.pin->pinIndex, str_format("GPIO%d", p.pin->io), direction);
    }
}

}  // namespace Birch
