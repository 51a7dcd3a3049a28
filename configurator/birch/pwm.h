// The PWM block "PWM": three channels, each a PWM generator with outputs A
// and B in one of six work modes, or a pulse-capture (PCAP) channel with
// two inputs, edge detection, a FIFO with interrupts and DMA.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "peripheral.h"

namespace Birch {

constexpr int kPwmTextSize = 64;

// One channel; three of them are saved back to back as the design pair "cfg".
struct PwmChannelConfig {
    uint8_t use;
    uint8_t enable;
    uint8_t reserved1[2];
    int32_t mode;  // 0..5 PWM work mode, 6 pulse capture
    uint8_t maskA, maskB;
    uint8_t haltEnable;
    int8_t haltA, haltB;
    uint8_t reserved2[3];
    uint32_t pera;
    uint32_t deadZone;
    uint32_t high;
    float frequency;  // Hz, input of the Easy tab
    int32_t duty;     // percent 1..100, input of the Easy tab
    uint8_t edgeARising, edgeAFalling, edgeBRising, edgeBFalling;
    int32_t dmaTriggerLevel;
    uint8_t dmaEnable;
    uint8_t reserved3[3];
    int32_t pinA, pinB;
    uint32_t fifoIntFlags;
    int32_t fifoTrigLevel;
    uint8_t pcapConfigIsr;
    char pcapCallbackId[kPwmTextSize];
    char pcapIsrName[kPwmTextSize];
    char pcapIsrParam[kPwmTextSize];
    uint8_t reserved4[3];
};
static_assert(sizeof(PwmChannelConfig) == 260);

constexpr int kPwmCaptureMode = 6;
enum PwmFifoInt : uint32_t {
    kPwmFifoEmpty = 0x10000,
    kPwmFifoFull = 0x20000,
    kPwmFifoHalfFull = 0x40000,
    kPwmFifoTrigger = 0x80000,
};

extern const char* const pwm_mode_names[6];

// The Easy tab: period and high threshold from the clock, the frequency and
// the duty cycle; mode 0, masks and halt cleared. The period is clamped to
// 32 bits when the division gives more.
void pwm_easy_setup(PwmChannelConfig& r, int clk);

class CPWM : public CPeripheral {
public:
    // Output A of channel ch uses pin function outputFunctionBase + 2ch,
    // output B the next one; the candidates of every channel are those of
    // channel 0.
    CPWM(const CPinCodeGen* emitter, const std::vector<PinDef*>& ioPins, const std::vector<PinDef*>& fullMuxPins,
         int outputFunctionBase = 40);

    std::string Save() override;
    bool Load(const std::string& key, const std::string& value) override;
    void Reset() override;
    bool DoValidate() override;
    std::string GenSetupCode() override;
    void DoDrawEditor() override;
    void DoCollectPins(PinUseMap& uses) override;
    void DoDraw(float x, float y, float w, float h, ImDrawList* drawList) override;

    // The PWM text of one channel; reads only the record.
    static std::string GenChannelCode(const PwmChannelConfig& r, int ch);

    std::vector<PinDef*> outputACandidates, outputBCandidates, captureCandidates;
    int modeChoice[3] = {};  // editor state: 0 PWM, 1 PCAP
    PwmChannelConfig cfg[3]{};
    int outputFunctionBase;

private:
    void DrawChannel(int ch, float labelWidth);
    void DrawCapture(int ch, float labelWidth);
};

}  // namespace Birch
