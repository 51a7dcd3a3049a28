// Base of every configurable peripheral: the shared interrupt, clock and DMA
// settings, their design text and checks, the box in the top view with its
// menu, and the editor pieces, pin links and pin-use bookkeeping that the
// family peripheral classes build on.
#pragma once

#include <set>
#include <string>
#include <vector>

#include <imgui.h>

#include "records.h"

class CChip;
class CPinCodeGen;
class ClockBlock;

constexpr int kIsrTextSize = 200;  // 199 characters and the terminating zero

class CPeripheral {
public:
    CPeripheral(const char* name, const CPinCodeGen* pinCodeGen, const char* clockGateItem,
                const char* irqCallbackId);
    virtual ~CPeripheral() = default;

    virtual void SetChip(CChip* c);
    virtual std::string Save();
    virtual bool Load(const std::string& key, const std::string& value);
    // The keys whose values are texts ("isrName", "isrParam").
    static bool IsTextKey(const std::string& key);
    virtual void Reset();
    virtual bool Validate();
    virtual bool DoValidate();
    virtual std::string GenSetupCode();
    virtual std::string GenSocInitCode();
    virtual std::string GenSleepCode();
    virtual std::string GenOnLleInitCode();
    virtual void CollectPins(PinUseMap& uses);
    virtual void CollectDmaItems(std::set<int>& items);
    virtual int GetClock();
    virtual void SetMaxClock(int hz);
    virtual void DoDrawEditor();
    virtual void DoCollectPins(PinUseMap& uses);
    virtual void DoCollectDmaItems(std::set<int>& items);
    virtual void DoDrawMenu();
    virtual void DoDraw(float x, float y, float w, float h, ImDrawList* drawList);
    virtual void ResetIsrName();

    void Draw(ImDrawList* drawList, float x, float y, float w, float h);
    void DoDrawEditIsr(float labelWidth);
    void DoDrawEditClk(float labelWidth);
    void DoDrawEditDMA(float labelWidth);
    void DrawPinLink(int pinIndex, int direction);
    void AddPinUse(PinUseMap& uses, int pinIndex, const std::string& label, int direction);
    void Error(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void Warning(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // Routine texts are kept within 199 characters and without "," and "=",
    // which would cut the pair when the design is read again.
    void SetIsrName(const std::string& text);
    void SetIsrParam(const std::string& text);
    // Family of the chip (ChipFamily), -1 without a chip.
    int Family() const;
    // Package pin index of an IO number on the chip, -1 when there is none.
    int PinIndexOfIo(int io) const;
    // Places the next control at the editor's column for a row label.
    void EditorRow(const char* label, float labelWidth) const;

    bool showEditor = false;
    std::string name;
    ImVec2 boxPos{0, 0};
    ImVec2 boxSize{0, 0};
    ImDrawList* drawList = nullptr;
    CChip* chip = nullptr;
    const CPinCodeGen* pinCodeGen;
    bool configIsr = false;
    char isrName[kIsrTextSize] = {};
    char isrParam[kIsrTextSize] = {};
    std::string irqCallbackId;
    std::string editorTitle;
    ClockBlock* clockGate = nullptr;
    int instance;
    int maxClock = 48000000;
    bool enableClk = false;
    bool useDMA = false;
    int dmaItem = -1;
    std::string clockGateItem;
};

// A peripheral with nothing but the shared settings.
class CSimplePeripheral : public CPeripheral {
public:
    using CPeripheral::CPeripheral;
    void DoDrawEditor() override;
    void DoDraw(float x, float y, float w, float h, ImDrawList* drawList) override;
};

// Status line of a box: a bullet "Enabled" with the clock on, else a greyed
// "Clock Gated". Shared by the peripherals that show nothing more.
void draw_clock_status(const CPeripheral& p);

// Drops "," and "=" (and line ends) and keeps at most 199 characters.
std::string sanitize_isr_text(const std::string& text);
