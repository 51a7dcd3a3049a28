// Package geometry of the top view: QFN bodies with pins on four sides and
// the WLCSP ball grid, in package units.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <imgui.h>

#include "records.h"

enum ChipPackage { QFN24 = 0, QFN32, QFN40, QFN48, QFN56, QFN60, WLCSP43 };

struct PackRect {
    float x0, y0, x1, y1;
};

class CPackage {
public:
    CPackage(ChipPackage code, float size, float yScale, int pinCount);
    virtual ~CPackage() = default;

    virtual ImVec2 GetSize() const;
    virtual ImVec2 GetPinPos(int pin) const = 0;
    virtual PackRect GetPinRect(int pin) const = 0;
    virtual PackRect GetPinLabelRect(int pin, float factor) const;
    virtual PackRect GetBodyRect() const = 0;
    virtual int GetPinSide(int pin) const = 0;

    ChipPackage code;
    float size;
    float height;
    int pinCount;
};

class CPackQFN : public CPackage {
public:
    CPackQFN(ChipPackage code, int pins, float size, float pitch, float yScale);

    ImVec2 GetPinPos(int pin) const override;
    PackRect GetPinRect(int pin) const override;
    PackRect GetBodyRect() const override;
    int GetPinSide(int pin) const override;

    int perSide;
    float firstPinOffset;
    float pinWidth = 0.2f;
    float pinLength = 0.4f;
    float pitch;
    float yScale;

private:
    float Along(int k) const { return k * pitch + firstPinOffset; }
};

class CPackWLCSP : public CPackage {
public:
    CPackWLCSP();

    ImVec2 GetPinPos(int pin) const override;
    PackRect GetPinRect(int pin) const override;
    PackRect GetBodyRect() const override;
    int GetPinSide(int pin) const override;

    int rows = 7, columns = 7;
    float originX = 0.4f, originY = 0.4f;
    float pitchX = 5.78f / 2 / 7, pitchY = 5.78f / 2 / 7;
    float ballSize = 0.25f;
    float yScale = 0.5f;
    std::vector<std::pair<int, int>> balls;  // (row, column) per pin index
};

// New package for a code; any other code is thrown as a ChipPackage value.
std::unique_ptr<CPackage> create_package(ChipPackage code);

// IO pads of a pin table sorted by IO number.
std::vector<PinDef*> make_io_pin_list(PinDef* table, int count);
// Entries whose IO number lies in [first, first + 20], in list order.
std::vector<PinDef*> pins_in_io_range(const std::vector<PinDef*>& pins, int first);
