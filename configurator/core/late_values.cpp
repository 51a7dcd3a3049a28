/*
 * LateValues objects nest as a stack through outer_; defer_value_check appends to the innermost
 * living one and drops checks when none lives.
 */
#include "late_values.h"

#include <utility>

static LateValues* collecting = nullptr;

LateValues::LateValues() : outer_(collecting) { collecting = this; }

LateValues::~LateValues() { collecting = outer_; }

std::vector<LateValue> LateValues::Take()
{
    std::vector<LateValue> taken;
    taken.swap(checks_);
    return taken;
}

void defer_value_check(LateValue check)
{
    if (collecting) collecting->checks_.push_back(std::move(check));
}
