/*
 * Checks package geometry from create_package: QFN sizes and pin placement, the WLCSP ball grid,
 * label and body rectangles, and the helpers that build sorted IO pin lists. Each test creates a
 * package from its code and queries pin side, pin rectangle, link point and label rectangle by pin
 * index. QFN24 pins run counter-clockwise from the top of the left side, six per side.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "package.h"

static std::unique_ptr<CPackage> pack(ChipPackage c) { return create_package(c); }

TEST(Package, QfnTable)
{
    struct Row {
        ChipPackage code;
        int pins;
        float size, height, offset;
    };
    // Each expected height is the width times a per-package scale, e.g. 6.7 times 0.54 gives 3.618
    // for QFN48. Height and offset are therefore compared with a tolerance.
    const Row rows[] = {{QFN24, 24, 6.0f, 3.6f, 0.9f},      {QFN32, 32, 6.0f, 3.6f, 1.15f},
                        {QFN40, 40, 6.0f, 3.6f, 1.1f},      {QFN48, 48, 6.7f, 3.618f, 1.05f},
                        {QFN56, 56, 6.0f, 3.6f, 0.625f},    {QFN60, 60, 6.8f, 3.672f, 0.5f}};
    for (const Row& r : rows) {
        auto p = pack(r.code);
        auto* q = dynamic_cast<CPackQFN*>(p.get());
        ASSERT_TRUE(q);
        EXPECT_EQ(q->pinCount, r.pins);
        EXPECT_FLOAT_EQ(q->GetSize().x, r.size);
        EXPECT_NEAR(q->GetSize().y, r.height, 1e-5);
        EXPECT_NEAR(q->firstPinOffset, r.offset, 1e-5);
    }
}

TEST(Package, Qfn24PinsRunCounterClockwise)
{
    auto p = pack(QFN24);
    // Sides are numbered 0 to 3 and each side holds six consecutive pins, so pin 6 starts side 1.
    EXPECT_EQ(p->GetPinSide(0), 0);
    EXPECT_EQ(p->GetPinSide(6), 1);
    EXPECT_EQ(p->GetPinSide(12), 2);
    EXPECT_EQ(p->GetPinSide(18), 3);
    // Left side top to bottom.
    EXPECT_LT(p->GetPinRect(0).y0, p->GetPinRect(5).y0);
    for (int i = 1; i < 6; i++) EXPECT_GT(p->GetPinRect(5).y0, p->GetPinRect(i - 1).y0);
    // Bottom side left to right: pin 6 leftmost.
    for (int i = 7; i < 12; i++) EXPECT_LT(p->GetPinRect(6).x0, p->GetPinRect(i).x0);
    // Right side bottom to top: pin 12 lowest.
    for (int i = 13; i < 18; i++) EXPECT_GT(p->GetPinRect(12).y0, p->GetPinRect(i).y0);
    // Top side right to left: pin 18 rightmost, pin 23 leftmost.
    for (int i = 19; i < 24; i++) EXPECT_GT(p->GetPinRect(18).x0, p->GetPinRect(i).x0);
    EXPECT_FLOAT_EQ(p->GetPinRect(23).x0, 0.9f);
    // The link point is the middle of the pin's inner end.
    ImVec2 pos = p->GetPinPos(0);
    // Pin 0 is on the left side, so its link point x is the pin's inner edge, 0.4. Its y is the
    // centre of the span from 0.9 to 1.1, scaled by 0.6.
    EXPECT_FLOAT_EQ(pos.x, 0.4f);
    EXPECT_NEAR(pos.y, (0.9f + 0.1f) * 0.6f, 1e-6);
}

TEST(Package, Qfn48FirstPinAndBody)
{
    auto p = pack(QFN48);
    PackRect r = p->GetPinRect(0);
    // The first QFN48 pin spans from offset 1.05 to 1.25, both times 0.54. An x0 of -0.12 places
    // it outside the body edge at 0.4.
    EXPECT_NEAR(r.y0, 1.05 * 0.54, 1e-5);
    EXPECT_NEAR(r.y1, 1.25 * 0.54, 1e-5);
    EXPECT_NEAR(r.x0, -0.12, 1e-6);
    PackRect b = p->GetBodyRect();
    EXPECT_NEAR(b.x0, 0.4, 1e-6);
    EXPECT_NEAR(b.y1, 6.3 * 0.54, 1e-5);
}

TEST(Package, LabelRectOutsideThePin)
{
    auto p = pack(QFN24);
    PackRect pin = p->GetPinRect(0), label = p->GetPinLabelRect(0, 2.0f);
    // The label width is factor times 1.3 times 0.4, here 1.04, and a left-side label ends where
    // the pin begins. A bottom label hangs below its pin and is twice as tall.
    EXPECT_NEAR(label.x1 - label.x0, 2 * 1.3 * 0.4, 1e-5);
    EXPECT_FLOAT_EQ(label.x1, pin.x0);
    PackRect bottom = p->GetPinLabelRect(6, 2.0f), bpin = p->GetPinRect(6);
    EXPECT_FLOAT_EQ(bottom.y0, bpin.y1);
    EXPECT_NEAR(bottom.y1 - bottom.y0, 2 * (bpin.y1 - bpin.y0), 1e-5);
}

TEST(Package, Qfn24PinOnEachSideAndItsLabel)
{
    // Second pin of each side: pin rectangle, link point and label (factor 2).
    struct Row {
        int pin;
        PackRect rect;
        ImVec2 pos;
        PackRect label;
    };
    // One pin per side: labels extend left, down, right and up for sides 0 to 3. The link point
    // sits on the pin's inner edge, e.g. pin 7 at y 3.36.
    const Row rows[] = {
        {1, {-0.12f, 1.02f, 0.4f, 1.14f}, {0.4f, 1.08f}, {-1.16f, 1.02f, -0.12f, 1.14f}},
        {7, {1.7f, 3.36f, 1.9f, 3.672f}, {1.8f, 3.36f}, {1.7f, 3.672f, 1.9f, 4.296f}},
        {13, {5.6f, 2.46f, 6.12f, 2.58f}, {5.6f, 2.52f}, {6.12f, 2.46f, 7.16f, 2.58f}},
        {19, {4.1f, -0.072f, 4.3f, 0.24f}, {4.2f, 0.24f}, {4.1f, -0.696f, 4.3f, -0.072f}},
    };
    auto p = pack(QFN24);
    // All four edges are compared within 1e-5, since products such as 1.9 times 0.6 are inexact in
    // float.
    auto near = [](const PackRect& a, const PackRect& b) {
        return std::abs(a.x0 - b.x0) < 1e-5f && std::abs(a.y0 - b.y0) < 1e-5f && std::abs(a.x1 - b.x1) < 1e-5f &&
               std::abs(a.y1 - b.y1) < 1e-5f;
    };
    for (const Row& r : rows) {
        EXPECT_TRUE(near(p->GetPinRect(r.pin), r.rect)) << "pin " << r.pin;
        EXPECT_NEAR(p->GetPinPos(r.pin).x, r.pos.x, 1e-5) << "pin " << r.pin;
        EXPECT_NEAR(p->GetPinPos(r.pin).y, r.pos.y, 1e-5) << "pin " << r.pin;
        EXPECT_TRUE(near(p->GetPinLabelRect(r.pin, 2.0f), r.label)) << "pin " << r.pin;
    }
}

TEST(Package, WlcspBalls)
{
    auto p = pack(WLCSP43);
    auto* w = dynamic_cast<CPackWLCSP*>(p.get());
    ASSERT_TRUE(w);
    ASSERT_EQ(w->balls.size(), 43u);
    EXPECT_EQ(w->balls[7], std::make_pair(1, 0));
    EXPECT_EQ(w->balls[8], std::make_pair(1, 5));
    for (int i = 0; i < 43; i++) EXPECT_EQ(p->GetPinSide(i), 0);
    // Ball 8 is row 1, column 5, so x0 is 5 pitches plus 0.4 and y0 is one pitch plus 0.4, with
    // pitch 0.412857.
    PackRect r = p->GetPinRect(8);
    EXPECT_NEAR(r.x0, 5 * 0.412857 + 0.4, 1e-5);
    EXPECT_NEAR(r.y0, 1 * 0.412857 + 0.4, 1e-5);
    EXPECT_FLOAT_EQ(p->GetPinPos(8).x, r.x1);
    EXPECT_NEAR(p->GetSize().y, 3.4, 1e-6);
    // Labels lie left of the balls.
    EXPECT_FLOAT_EQ(p->GetPinLabelRect(8, 2.0f).x1, r.x0);
    // Peripheral boxes go right of the ball grid.
    PackRect body = p->GetBodyRect();
    EXPECT_NEAR(body.x0, 3.552856, 1e-5);
    EXPECT_NEAR(body.y0, 0.25, 1e-6);
    EXPECT_NEAR(body.x1, 6.55, 1e-5);
    EXPECT_NEAR(body.y1, 3.275, 1e-5);
}

TEST(Package, UnknownCodeThrowsTheCode)
{
    try {
        // An unlisted code is thrown as the ChipPackage value itself, so the handler catches that
        // enum.
        create_package((ChipPackage)7);
        FAIL();
    } catch (ChipPackage c) {
        EXPECT_EQ((int)c, 7);
    }
}

TEST(Package, IoPinLists)
{
    PinDef table[] = {{"IO5", kPinIo, 0, 5}, {"VCC", kPinSupply, 1, -1}, {"IO1", kPinIo, 2, 1},
                      {"IO20", kPinIo, 3, 20}, {"IO21", kPinIo, 4, 21}, {"IO42", kPinIo, 5, 42},
                      {"IO41", kPinIo, 6, 41}};
    // Only kPinIo rows are kept, sorted by io number. A range starting at 21 yields 21 and 41 from
    // this table.
    std::vector<PinDef*> list = make_io_pin_list(table, 7);
    std::vector<int> ios;
    for (PinDef* p : list) ios.push_back(p->io);
    EXPECT_EQ(ios, (std::vector<int>{1, 5, 20, 21, 41, 42}));
    std::vector<int> bank;
    for (PinDef* p : pins_in_io_range(list, 21)) bank.push_back(p->io);
    EXPECT_EQ(bank, (std::vector<int>{21, 41}));
}

TEST(Package, PinRowsFromNames)
{
    PinDef io = pin_def("IO36", kPinIo, 7);
    EXPECT_EQ(io.io, 36);
    EXPECT_EQ(io.pinIndex, 7);
    // Names without a number after IO get io -1.
    EXPECT_EQ(pin_def("AIN0", kPinAnalog, 3).io, -1);
    EXPECT_EQ(pin_def("XA_32K", kPinCrystal, 4).io, -1);
}
