// Save, load into a fresh object and save again gives the same text, at the
// defaults and with every setting changed.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "adc.h"
#include "antenna.h"
#include "comparator.h"
#include "i2s.h"
#include "ir.h"
#include "keyscan.h"
#include "pdm.h"
#include "periph_fixture.h"
#include "pwm.h"
#include "qdec.h"
#include "rtc.h"
#include "spi.h"
#include "swd.h"
#include "timer.h"
#include "birch_usb.h"
#include "wdt.h"

using namespace Birch;

// One emitter shared by every subject's factory; each peripheral keeps a pointer to it, so it has
// to outlive them all, which a file-scope static does.
static FakeEmitter emitter;

// Fills a record with a different value in every byte.
template <class T>
static void scramble(T& record, uint8_t seed)
{
    // Byte i gets (seed + 7 * i) cut to eight bits, padding included: with seed 3 the record
    // starts 3, 10, 17, 24, so every subject's record moves away from its defaults in a pattern
    // fixed by its seed.
    auto* bytes = reinterpret_cast<uint8_t*>(&record);
    for (size_t i = 0; i < sizeof(T); i++) bytes[i] = (uint8_t)(seed + 7 * i);
}

static void change_common(CPeripheral& p)
{
    p.configIsr = true;
    p.enableClk = true;
    // DMA is switched on only for peripherals that have a DMA item (dmaItem >= 0), so those
    // without one keep useDMA false.
    p.useDMA = p.dmaItem >= 0;
    p.SetIsrName("my_isr");
    p.SetIsrParam("&ctx");
}

// A name for failure messages, a factory that returns a new default object, and a change that
// moves that type's own settings off their defaults.
struct Subject {
    const char* name;
    std::function<CPeripheral*()> make;
    std::function<void(CPeripheral&)> change;
};

template <class T>
static T& as(CPeripheral& p)
{
    // Unchecked cast: each change must be paired with the factory that builds that very type, or
    // the behavior is undefined.
    return static_cast<T&>(p);
}

static const std::vector<Subject>& subjects()
{
    // Built on the first call and shared by both tests; the factories return raw pointers that the
    // callers take into unique_ptr.
    static const std::vector<Subject> list = {
        {"IR", [] { return new CIR(&emitter, test_pads()); },
         [](CPeripheral& p) {
             auto& ir = as<CIR>(p);
             ir.mode = 2, ir.pinWakup = 3, ir.pinDI = 4, ir.pinDO = 5;
         }},
        {"PDM", [] { return new CPDM(&emitter, test_pads()); }, [](CPeripheral& p) { scramble(as<CPDM>(p).cfg, 3); }},
        {"Comparator", [] { return new CComparator(&emitter, test_pads()); },
         [](CPeripheral& p) { scramble(as<CComparator>(p).cfg, 5); }},
        {"RTC",
         [] {
             auto* r = new CRTC(&emitter);
             // Each fresh RTC is reset right after construction, the same way for both objects of
             // a pair.
             r->Reset();
             return r;
         },
         [](CPeripheral& p) { scramble(as<CRTC>(p).cfg, 9); }},
        {"QDEC", [] { return new CQDEC(&emitter, test_pads()); },
         [](CPeripheral& p) { scramble(as<CQDEC>(p).cfg, 1); }},
        {"TIMER2",
         [] { return new CTimer(&emitter, "TIMER2", test_pads(), "SYSCTRL_ITEM_APB_TMR2", "PLATFORM_CB_IRQ_TIMER2"); },
         [](CPeripheral& p) { scramble(as<CTimer>(p).cfg, 11); }},
        {"PWM", [] { return new CPWM(&emitter, test_pads(), test_pads()); },
         [](CPeripheral& p) {
             auto& pwm = as<CPWM>(p);
             scramble(pwm.cfg, 13);
             for (PwmChannelConfig& c : pwm.cfg) {
                 // The scrambled bytes are replaced here with terminated strings in each channel's
                 // callback id, ISR name and ISR parameter fields.
                 strcpy(c.pcapCallbackId, "CB_ID");
                 strcpy(c.pcapIsrName, "on_capture");
                 strcpy(c.pcapIsrParam, "&state");
             }
         }},
        {"ADC", [] { return new CADC(&emitter, test_pads()); },
         [](CPeripheral& p) {
             auto& adc = as<CADC>(p);
             adc.mode = 1;
             // Flags channels 0, 3 and 6; i = 9 ends the loop.
             for (int i = 0; i < 8; i += 3) adc.used[i] = true;
         }},
        {"Antenna", [] { return new CAntenna(&emitter, test_pads()); },
         [](CPeripheral& p) {
             // k % 3 == 0 (k = 0, 3, 6) gives -1; the others get 20 - k, so pins 1, 2, 4, 5 and 7
             // are 19, 18, 16, 15 and 13.
             for (int k = 0; k < 8; k++) as<CAntenna>(p).pins[k] = k % 3 ? 20 - k : -1;
         }},
        {"I2S", [] { return new CI2S(&emitter, test_pads()); }, [](CPeripheral& p) { scramble(as<CI2S>(p).cfg, 17); }},
        {"USB", [] { return new CUSB(&emitter); },
         [](CPeripheral& p) {
             as<CUSB>(p).phyEn = true;
             as<CUSB>(p).pullMode = 2;
         }},
        {"WDT", [] { return new CWDT(&emitter); },
         [](CPeripheral& p) {
             as<CWDT>(p).int_timeout = 2;
             as<CWDT>(p).reset_timeout = 5;
         }},
        {"SWD", [] { return new CSWD(&emitter, test_pads()); },
         [](CPeripheral& p) {
             as<CSWD>(p).pin_dio = 11;
             as<CSWD>(p).pin_clk = -1;
         }},
        {"SPI0",
         [] {
             return new CBirchSPI(&emitter, "SPI0", test_pads(), "SYSCTRL_ITEM_AHB_SPI0", "PLATFORM_CB_IRQ_SPI0",
                                  "SYSCTRL_ITEM_AHB_SPI0", "AHB_SSP0");
         },
         [](CPeripheral& p) {
             // Each setting away from its default, within what it takes.
             auto& s = as<CSpiBase>(p);
             s.role = s.bitOrder = s.polarity = s.phase = s.MOSI_dir = 1;
             s.qualMode = 2, s.transMode = 5, s.wrLen = 6, s.rdLen = 7, s.dummyLen = 3, s.freq = 9, s.dataWidth = 12;
             s.addrLen = 2, s.intMask = 15, s.rxThres = 16, s.txThres = 17;
             int pin = 18;
             // Pins 18 to 23 in this order: CLK 18, MISO 19, MOSI 20, CSn 21, WP 22, Hold 23.
             for (int* f : {&s.pinClk, &s.pinMISO, &s.pinMOSI, &s.pinCSn, &s.pinWP, &s.pinHold}) *f = pin++;
             s.slaveDataOnly = s.addrEn = s.cmdEn = s.dmaEn[0] = s.dmaEn[1] = true;
         }},
        {"KeyScan", [] { return new CBirchKeyScan(&emitter, test_pads()); },
         [](CPeripheral& p) {
             auto& k = as<CKeyScanBase>(p);
             scramble(k.cfg, 19);
             k.AutoAssignPins(true);
         }},
    };
    return list;
}

TEST(BirchRoundTrip, DefaultsAndEverySettingChanged)
{
    for (const Subject& s : subjects()) {
        for (bool changed : {false, true}) {
            // a is changed and saved; b stays at the defaults and loads a's line, so the round
            // trip holds only when b saves the same text back.
            std::unique_ptr<CPeripheral> a(s.make()), b(s.make());
            if (changed) {
                change_common(*a);
                s.change(*a);
            }
            std::string saved = a->Save();
            load_line(*b, saved);
            EXPECT_EQ(b->Save(), saved) << s.name << (changed ? " changed" : " default");
            if (changed) {
                // A fresh object must save different text, which shows the change reached the
                // saved line; without this, a change that Save drops would pass the round trip.
                std::unique_ptr<CPeripheral> fresh(s.make());
                EXPECT_NE(fresh->Save(), saved) << s.name;
            }
        }
    }
}

// A record value that decodes to no bytes copies nothing: the peripheral
// saves what it saved before.
TEST(BirchRoundTrip, AnEmptyRecordChangesNothing)
{
    for (const Subject& s : subjects()) {
        std::unique_ptr<CPeripheral> p(s.make());
        change_common(*p);
        s.change(*p);
        const std::string saved = p->Save();
        for (const char* key : {"cfg", "cfg2"})
            for (const char* value : {"", ".", "A"}) p->Load(key, value);
        EXPECT_EQ(p->Save(), saved) << s.name;
    }
}
