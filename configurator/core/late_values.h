// Values that can be judged only once the whole section is read. A timer's
// frequency gives its compare value, the timer's clock divided by it, and
// the clock is the one the section's clock lines give, which follow the
// timer's line; the code writes that value into a 32-bit field, and a value
// whose result leaves the field is out of the key's range, as one past an
// editor's limit is.
//
// While a design is read (a LateValues lives), a Load that reads such a
// value hands over its check. After the section the reader asks the checks
// of each key from the last back: a value that does not fit gives the key
// the value it had before its pair, and its line is kept and told as a
// value not read.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct LateValue {
    std::string key, value;              // the pair as the line gave it
    std::function<std::string()> unfit;  // what the key takes, when its value does not fit; else empty
    std::function<void()> restore;       // gives the key the value it had before the pair
    std::string name;                    // set by the reader: the name of the line
    size_t line = 0;                     // and its number in the file
};

// Hands a check over while a design is read; does nothing otherwise.
void defer_value_check(LateValue check);

// Collects the checks handed over while it lives.
class LateValues {
public:
    LateValues();
    ~LateValues();
    LateValues(const LateValues&) = delete;
    LateValues& operator=(const LateValues&) = delete;
    // The checks handed over since the last call, in order.
    std::vector<LateValue> Take();

private:
    friend void defer_value_check(LateValue check);
    std::vector<LateValue> checks_;
    LateValues* outer_;
};
