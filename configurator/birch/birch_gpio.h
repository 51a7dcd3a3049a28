// General-purpose IO of the Birch models: "GPIO0" owns IO0 to IO20 and, on
// the models that have them, "GPIO1" IO21 to IO41. Each pin can be enabled
// with a direction, an output level, an interrupt trigger and a deep-sleep
// wake-up role. Five low-power settings are shared by both instances and all
// models; they are edited by both, saved and loaded through GPIO0.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "peripheral.h"

namespace Birch {

enum GpioDirection { kGpioInput = 0, kGpioOutput, kGpioBoth, kGpioHighZ };

struct GpioPinConfig {
    PinDef* pin = nullptr;
    bool typeA = false;
    bool typeB = false;
    bool wakeupCapable = false;  // can wake the chip from DEEP sleep
    bool used = false;
    int direction = kGpioInput;
    int value = 0;
    int irqMode = 0;     // 0 none, 1 rising, 2 falling, 3 both edges, 4 high, 5 low, 6 always
    bool deepSleepWakeup = false;
    int wakeupMode = 0;  // 0 low, 1 high, 2 rising, 3 falling, 4 any edge
    std::string typeName;
};

// The low-power settings that all GPIOs of one family share.
struct GpioLowPower {
    bool asDeeperWakeupSource = false;  // Type-A inputs wake from DEEPER sleep
    int deeperWakeupLevel = 0;          // 0 low, 1 high
    bool retentionTypeA = false;
    bool retentionTypeB = false;
    bool highZTypeB = false;
};

// The pad classes of a family's IO numbers.
struct GpioPadTypes {
    std::set<int> typeA, typeB, wakeup;
};

class CGPIO : public CPeripheral {
public:
    // pins: the bank's IO pads.
    CGPIO(const char* name, const std::vector<PinDef*>& pins, const char* clockGateItem, const char* irqCallbackId);

    std::string Save() override;
    bool Load(const std::string& key, const std::string& value) override;
    void Reset() override;
    bool DoValidate() override;
    std::string GenSetupCode() override;
    std::string GenSleepCode() override;
    void DoDrawEditor() override;
    void DoCollectPins(PinUseMap& uses) override;
    void DoDraw(float x, float y, float w, float h, ImDrawList* drawList) override;

    // One saved pin: "used|direction|value|irqMode|deepSleepWakeup|wakeupMode";
    // fewer than six pieces change nothing, the wake-up pieces only apply to
    // a wake-up capable pin.
    static bool LoadPin(GpioPinConfig& pin, const std::string& value);
    // The wake-up checks of one instance against the pulls of "Misc"; the
    // flags accumulate over calls. False when it reported an error.
    static bool CheckWakeupPins(CGPIO* gpio, CPeripheral* misc, bool* typeAInput, bool* typeBOutput,
                                bool* typeBDeepWakeup, bool* typeADeepWakeup);

    bool hasTypeA = false;
    std::vector<GpioPinConfig> pins;
    // The family's shared settings, which this object edits.
    GpioLowPower& lowPower;

    // Shared by every Birch GPIO.
    static inline GpioLowPower birchLowPower;

protected:
    // For a family that reuses the class with its own pin-mux emitter, pad
    // classes and shared settings.
    CGPIO(const char* name, const CPinCodeGen* pinCodeGen, const GpioPadTypes& types, GpioLowPower& lowPower,
          const std::vector<PinDef*>& pins, const char* clockGateItem, const char* irqCallbackId);

private:
    int UsedCount() const;
};

// The trigger arguments of "GIO_ConfigIntSource" for the interrupt modes 1
// to 6 (rising, falling or both edges, high, low or both levels); null for
// any other mode.
const char* gpio_int_source(int irqMode);

}  // namespace Birch
