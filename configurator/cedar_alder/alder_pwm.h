// The Alder PWM block: six channels with two outputs each, a work mode, a
// period, a dead zone, up to four high thresholds, masks and halt levels.
// Each channel is saved as its 60-byte record in base64.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "peripheral.h"

namespace Alder {

// The channel record as the design file stores it (little-endian).
struct PwmChannel {
    uint8_t used = 0;  // configured ("Use Channels")
    uint8_t enable = 0;
    uint8_t reserved0[2] = {};
    int32_t mode = 0;  // 0 to 4, see pwm_mode_names
    uint8_t maskA = 0, maskB = 0;
    uint8_t haltEnable = 0;
    int8_t haltA = 0, haltB = 0;  // output levels while halted
    uint8_t reserved1[3] = {};
    int32_t multiDuty = 0;  // high thresholds in use minus one
    int32_t outputA = -1, outputB = -1;  // IO numbers, -1 none
    uint32_t pera = 0;       // period in PWM clock cycles (20 bits)
    uint32_t diedZone = 0;   // dead zone in cycles (20 bits)
    uint32_t high[4] = {};   // high thresholds (20 bits each)
    float frequency = 0;     // "Easy" tab, Hz
    int32_t onDuty = 0;      // "Easy" tab, percent
};
static_assert(sizeof(PwmChannel) == 60, "the design file stores 60 bytes per channel");

constexpr int kPwmModeCount = 5;
extern const char* const pwm_mode_names[kPwmModeCount];

// The "Easy" tab's set-up of a channel from its frequency and on-duty
// percentage at a PWM clock of clk Hz: mode 0 without masks, halt or multi
// duty, the period and the first high threshold.
void apply_easy_settings(PwmChannel& c, int clk);

class CPWM : public CPeripheral {
public:
    static constexpr int kChannels = 6;
    static constexpr uint32_t kLimit = 0x100000;  // 20 bits

    explicit CPWM(const std::vector<PinDef*>& ioPins);

    std::string Save() override;
    bool Load(const std::string& key, const std::string& value) override;
    void Reset() override;
    bool DoValidate() override;
    std::string GenSetupCode() override;
    void DoDrawEditor() override;
    void DoCollectPins(PinUseMap& uses) override;
    void DoDraw(float x, float y, float w, float h, ImDrawList* drawList) override;

    std::vector<PinDef*> ioPins;
    std::vector<PwmChannel> channels;

private:
    void DrawChannel(int ch);
    void DrawAdvanced(int ch);
};

}  // namespace Alder
