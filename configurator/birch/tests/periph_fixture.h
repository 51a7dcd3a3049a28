// Fixtures of the Birch peripheral tests: an emitter that spells out every
// call it gets, one peripheral on a test chip fed by a clock of a chosen
// frequency, design-line round trips, and a sweep that finds the widgets of
// an editor column in a headless Dear ImGui context.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "clock_nodes.h"
#include "peripheral.h"
#include "pin_code_gen.h"
#include "periph_util.h"
#include "test_support.h"

// Every IO pad of the test pin list supports every function above 0, unless
// `only` restricts a function to some IO numbers.
struct FakeEmitter : CPinCodeGen {
    std::map<int, std::vector<int>> only;
    int pclk = 16000000, clk32k = 32768;

    std::vector<PinDef*> EnumSupportedPins(int function, const std::vector<PinDef*>& pins) const override;
    void EnumSupportedPins(int function, std::vector<PinDef*>& out, const std::vector<PinDef*>& pins) const override;
    int GetPCLK() const override { return pclk; }
    int GetClk32k() const override { return clk32k; }
    std::string Emit_PINCTRL_SetPadMux(int io, int function) const override;
    std::string Emit_PINCTRL_SelSwIn(int dioIo, int clkIo) const override;
    std::string Emit_PINCTRL_SelSpiPins(int port, int clk, int csn, int hold, int wp, int miso, int mosi) const override;
    std::string Emit_PINCTRL_SelIrIn(int io) const override;
    std::string Emit_PINCTRL_SelI2sIn(int bclk, int lrclk, int din) const override;
    std::string Emit_PINCTRL_SelPdmIn(int io) const override;
    std::string Emit_PINCTRL_SelKeyScanColIn(int column, int io) const override;
    std::string Emit_PINCTRL_SelPCAPIn(int channel, int io) const override;
    std::string Emit_PINCTRL_SelQDECIn(int a, int b) const override;
    std::string Emit_PINCTRL_SelUSB(int dp, int dm) const override;
    std::string Emit_PINCTRL_EnableAnalog(int io) const override;
    std::set<int> GetHighSpeedPins() const override { return {7, 8, 9, 10, 11, 12}; }
};

// The IO pads IO0..IO29 of the test chip's pin table.
const std::vector<PinDef*>& test_pads();
// The same pads without some IO numbers (a model that lacks them).
std::vector<PinDef*> test_pads_without(const std::vector<int>& ios);

// A peripheral on the test chip; its clock gate (named after it) is fed by
// a source of hz.
struct Bench {
    explicit Bench(CPeripheral& p, int hz = 24000000);
    CClockSource source;
    CClockGate gate;
    TestChip tc;
    CChip& chip() { return *tc.chip; }
    // The pin uses of a design check (its lines are recorded, not drawn).
    const PinUseMap& Uses();
};

// Applies a saved design line ("k=v,k=v,") to a peripheral.
void load_line(CPeripheral& p, const std::string& line);

// Center heights of the distinct widgets under a column, top to bottom,
// found by moving the mouse down the column one frame at a time.
std::vector<float> widgets_at(HeadlessUi& ui, float x, const std::function<void()>& draw);
// Clicks the widget at (x, y) and types a text into it when one is given.
void click_at(HeadlessUi& ui, float x, float y, const std::function<void()>& draw, const std::string& type = "");
// Clicks entry i of the open combo list ("(None)" is entry 0 of a pin combo).
void click_popup_entry(HeadlessUi& ui, int i, const std::function<void()>& draw);
