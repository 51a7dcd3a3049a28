// The fixture of the Cedar peripheral tests: a reset CedarN chip (every
// Cedar pad) ready to generate code, its peripherals by name, and a clock of
// a chosen frequency for one peripheral.
#pragma once

#include <gtest/gtest.h>

#include "birch_pinctrl_image.h"
#include "birch_usb.h"
#include "cedar_gpio.h"
#include "cedar_i2c.h"
#include "cedar_io_control.h"
#include "cedar_pin_code_gen.h"
#include "cedar_pin_tables.h"
#include "cedar_uart.h"
#include "chip_factory.h"
#include "clock_nodes.h"
#include "test_support.h"
#include "text_util.h"

using namespace Cedar;

// A reset CedarN chip (every Cedar pad) ready to generate code. The
// peripherals are the program's global ones: a test undoes what a reset
// keeps.
struct CedarPeripherals : ::testing::Test {
    void SetUp() override { chip->StartCodeGeneration(); }
    // What a reset keeps: the UART pins, the clock output, the USB's PHY
    // settings, and the shared settings of the peripherals whose reset
    // leaves them alone.
    void TearDown() override
    {
        for (CPeripheral* p : chip->peripherals)
            if (p->name != "UART0") p->CPeripheral::Reset();
        usb.phyEn = false, usb.pullMode = 0;
        uart0.pinRx = 2, uart0.pinTx = 1;
        uart0.pinCts = uart0.pinRts = uart1.pinRx = uart1.pinTx = uart1.pinCts = uart1.pinRts = -1;
        misc.enClkOutput = false, misc.clkOutputDiv = 0, misc.clkOutputPin = 0;
    }
    template <class T>
    T& Get(const char* name)
    {
        return *dynamic_cast<T*>(chip->FindPeripheral(name));
    }
    std::string PinMux(CUart& u)
    {
        std::string s;
        u.GenPinMux(s);
        return s;
    }
    std::unique_ptr<CChip> chip = create_chip(kCedarN);
    CCedarUart& uart0 = Get<CCedarUart>("UART0");
    CCedarUart& uart1 = Get<CCedarUart>("UART1");
    CIoControl& misc = Get<CIoControl>("Misc");
    CGPIO& gpio0 = Get<CGPIO>("GPIO0");
    CGPIO& gpio1 = Get<CGPIO>("GPIO1");
    Birch::CUSB& usb = Get<Birch::CUSB>("USB");
    Birch::PinctrlImage& image = misc.pinctrlWorkImage;
    RecordChecks checks;
};

// Feeds a peripheral from a source of hz instead of its clock gate while
// the object lives.
struct ClockedAt {
    ClockedAt(CPeripheral& p, int hz) : p(p), saved(p.clockGate), source("SRC", hz, 0, 0) { p.clockGate = &source; }
    ~ClockedAt() { p.clockGate = saved; }
    CPeripheral& p;
    ClockBlock* saved;
    CClockSource source;
};
