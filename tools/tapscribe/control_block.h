// Finding the RTT control block in target RAM.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "dapbridge.h"
#include "options.h"

// Address of the first control block (its identifier at a multiple of 4) in
// the ranges, in order; 0 when none holds one. `stopped`, when given, is
// asked after every read that did not find the block: once it answers true,
// the search ends there with 0.
uint32_t find_control_block(dap_link *probe, const std::vector<SearchRange> &ranges,
                            const std::function<bool()> &stopped = nullptr);
