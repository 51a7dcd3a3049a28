// The Cedar ADC "ADC": eight inputs on IO7, IO8, IO9, IO10, IO30, IO31, IO34
// and IO35, single ended or in four pairs. The Birch ADC with the Cedar
// channel pads and its own editor, which names the inputs the package lacks.
#pragma once

#include "adc.h"

namespace Cedar {

class CADC : public Birch::CADC {
public:
    static constexpr int kChannelIos[] = {7, 8, 9, 10, 30, 31, 34, 35};

    // pins: the model's IO list.
    explicit CADC(const std::vector<PinDef*>& pins);
    void DoDrawEditor() override;
};

}  // namespace Cedar
