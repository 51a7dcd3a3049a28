// Fixtures of the Alder tests: a reset chip of a model built by the
// factory, its peripherals by name, and a design check whose lines are
// recorded instead of drawn.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chip.h"
#include "chip_factory.h"
#include "test_support.h"

// The factory's chip of an Alder model (0 AlderK to 5 AlderQ), reset.
inline std::unique_ptr<CChip> alder_chip(int model)
{
    std::unique_ptr<CChip> chip = create_chip(model);
    EXPECT_TRUE(chip) << chip_factory_error();
    return chip;
}

template <class T>
T& periph(CChip& chip, const char* name)
{
    auto* p = dynamic_cast<T*>(chip.FindPeripheral(name));
    if (!p) throw std::runtime_error(std::string("no peripheral ") + name);
    return *p;
}

struct CheckResult {
    std::vector<std::string> errors, warnings;
};
inline CheckResult check_design(CChip& chip)
{
    RecordChecks checks;
    chip.RunDesignCheck();
    return {checks.Errors(), checks.Warnings()};
}
