// The infrared transceiver "IR": protocol mode, a wake-up output, a data
// input and a data output.
#pragma once

#include <vector>

#include "birch_pin_functions.h"
#include "peripheral.h"

namespace Birch {

class CIR : public CPeripheral {
public:
    CIR(const CPinCodeGen* emitter, const std::vector<PinDef*>& ioPins);

    std::string Save() override;
    bool Load(const std::string& key, const std::string& value) override;
    void Reset() override;
    std::string GenSetupCode() override;
    void DoDrawEditor() override;
    void DoCollectPins(PinUseMap& uses) override;
    void DoDraw(float x, float y, float w, float h, ImDrawList* drawList) override;

    static constexpr int kWakeupFunction = 15, kDataOutFunction = 16, kDataInFunction = kFnIrIn;

    std::vector<PinDef*> wakeupCandidates, dataInCandidates, dataOutCandidates;
    // Editor state only: neither saved nor generated.
    bool wakeupConfigIsr = false;
    char wakeupIsrName[200] = "ir_wakeup_isr";
    char wakeupIsrParam[100] = "NULL";
    int mode = 0;  // 0 NEC, 1 9012, 2 RC5
    int pinWakup = -1, pinDI = -1, pinDO = -1;
};

}  // namespace Birch
