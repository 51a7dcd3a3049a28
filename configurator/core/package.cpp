/*
 * Computes top-view package geometry in package units: pin rectangles, pin anchor points, label
 * rectangles and the body rectangle, with y multiplied by yScale. create_package picks each QFN's
 * size, pitch and scale by code. The WLCSP grid leaves out its gap positions. Two helpers build
 * IO-sorted pin lists.
 */
#include "package.h"

#include <algorithm>

CPackage::CPackage(ChipPackage code, float size, float yScale, int pinCount)
    : code(code), size(size), height(size * yScale), pinCount(pinCount)
{
}

ImVec2 CPackage::GetSize() const { return ImVec2(size, height); }

PackRect CPackage::GetPinLabelRect(int pin, float factor) const
{
    PackRect r = GetPinRect(pin);
    float w = r.x1 - r.x0, h = r.y1 - r.y0;
    // The label lies outside the pin on its side, extending by factor times the pin's width on the
    // left or right side, or its height on the bottom or top.
    switch (GetPinSide(pin)) {
    case 0: return {r.x0 - w * factor, r.y0, r.x0, r.y1};
    case 1: return {r.x0, r.y1, r.x1, r.y1 + h * factor};
    case 2: return {r.x1, r.y0, r.x1 + w * factor, r.y1};
    default: return {r.x0, r.y0 - h * factor, r.x1, r.y0};
    }
}

CPackQFN::CPackQFN(ChipPackage code, int pins, float size, float pitch, float yScale)
    : CPackage(code, size, yScale, pins), perSide(pins / 4), pitch(pitch), yScale(yScale)
{
    // Centres each row of pins. QFN24: 6 per side, pitch 0.8, so (6.0 - 5*0.8 - 0.2)/2 = 0.9.
    firstPinOffset = (size - (perSide - 1) * pitch - pinWidth) / 2;
}

// Pins run counter-clockwise from the left side: 0 left, 1 bottom, 2 right, 3 top. QFN24 pin 7
// gives 7/6 = 1, the bottom.
int CPackQFN::GetPinSide(int pin) const { return pin / (pinCount / 4); }

PackRect CPackQFN::GetPinRect(int pin) const
{
    // j counts from the far end, so the right and top sides run back toward the first corner.
    int i = pin % perSide, j = perSide - i - 1;
    float L = pinLength, W = pinWidth, Y = yScale;
    switch (GetPinSide(pin)) {
    // Each pin reaches 0.3 of its length beyond the package edge and pinLength inward.
    case 0: return {-0.3f * L, Along(i) * Y, L, (Along(i) + W) * Y};
    case 1: return {Along(i), (size - L) * Y, Along(i) + W, (size + 0.3f * L) * Y};
    case 2: return {size - L, Along(j) * Y, size + 0.3f * L, (Along(j) + W) * Y};
    default: return {Along(j), -0.3f * L * Y, Along(j) + W, L * Y};
    }
}

ImVec2 CPackQFN::GetPinPos(int pin) const
{
    int i = pin % perSide, j = perSide - i - 1;
    float L = pinLength, W = pinWidth, Y = yScale;
    switch (GetPinSide(pin)) {
    case 0: return ImVec2(L, (Along(i) + W / 2) * Y);
    case 1: return ImVec2(Along(i) + W / 2, (size - L) * Y);
    case 2: return ImVec2(size - L, (Along(j) + W / 2) * Y);
    default: return ImVec2(Along(j) + W / 2, L * Y);
    }
}

PackRect CPackQFN::GetBodyRect() const
{
    float L = pinLength;
    return {L, L * yScale, size - L, (size - L) * yScale};
}

CPackWLCSP::CPackWLCSP() : CPackage(WLCSP43, 6.8f, 0.5f, 43)
{
    // Grid positions (row, column) that hold no ball: 49 minus these 6 leaves the 43 pins.
    static const std::pair<int, int> gaps[] = {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {5, 1}, {5, 2}};
    // Row-major order assigns the pin indices.
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++)
            if (std::find(std::begin(gaps), std::end(gaps), std::make_pair(r, c)) == std::end(gaps))
                balls.emplace_back(r, c);
}

PackRect CPackWLCSP::GetPinRect(int pin) const
{
    float x = balls[pin].second * pitchX + originX;
    float y = balls[pin].first * pitchY + originY;
    return {x, y, x + ballSize, y + ballSize};
}

ImVec2 CPackWLCSP::GetPinPos(int pin) const
{
    PackRect r = GetPinRect(pin);
    // The anchor is the middle of the ball's right edge; every ball counts as side 0.
    return ImVec2(r.x1, (r.y0 + r.y1) / 2);
}

int CPackWLCSP::GetPinSide(int) const { return 0; }

PackRect CPackWLCSP::GetBodyRect() const
{
    // The body begins right of the ball grid, one pitch past its last column plus a ball.
    return {(columns + 1) * pitchX + ballSize, ballSize, size - ballSize, (size - ballSize) * yScale};
}

std::unique_ptr<CPackage> create_package(ChipPackage code)
{
    switch (code) {
    case QFN24: return std::make_unique<CPackQFN>(code, 24, 6.0f, 0.8f, 0.6f);
    case QFN32: return std::make_unique<CPackQFN>(code, 32, 6.0f, 0.5f, 0.6f);
    case QFN40: return std::make_unique<CPackQFN>(code, 40, 6.0f, 0.4f, 0.6f);
    case QFN48: return std::make_unique<CPackQFN>(code, 48, 6.7f, 0.4f, 0.54f);
    case QFN56: return std::make_unique<CPackQFN>(code, 56, 6.0f, 0.35f, 0.6f);
    case QFN60: return std::make_unique<CPackQFN>(code, 60, 6.8f, 0.4f, 0.54f);
    case WLCSP43: return std::make_unique<CPackWLCSP>();
    }
    // Reached only for a value outside the enum's named codes.
    throw code;
}

std::vector<PinDef*> make_io_pin_list(PinDef* table, int count)
{
    std::vector<PinDef*> out;
    for (int i = 0; i < count; i++)
        if (table[i].io >= 0) out.push_back(&table[i]);
    // stable_sort keeps table order among entries with equal IO numbers.
    std::stable_sort(out.begin(), out.end(), [](const PinDef* a, const PinDef* b) { return a->io < b->io; });
    return out;
}

std::vector<PinDef*> pins_in_io_range(const std::vector<PinDef*>& pins, int first)
{
    std::vector<PinDef*> out;
    for (PinDef* p : pins)
        if (p->io >= first && p->io <= first + 20) out.push_back(p);
    return out;
}
