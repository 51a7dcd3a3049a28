/*
 * Drives the timer and PWM generators and compares their output with exact strings. Helpers fill
 * channel configs, which then go through GenChannelCode, GenSetupCode, Validate, Load and
 * pwm_easy_setup. A shared FakeEmitter supplies the pad-mux and input-select lines. Bench wraps a
 * peripheral so its pin uses and chip can be read. A RecordChecks object in scope collects the
 * warnings and errors that Validate raises.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "periph_fixture.h"
#include "pwm.h"
#include "timer.h"

using namespace Birch;

// One emitter serves every test here, so its plain text forms, such as "PadMux(6, 34)" and
// "SelPCAPIn(2, 8)", appear in the expected strings.
static FakeEmitter emitter;

// Builds a used channel whose four slots all differ, so the expected text shows which slot each
// mode reads. The outputs are -1, so no pad-mux lines appear.
static TimerChannelConfig timer_channel(int mode)
{
    TimerChannelConfig c{};
    c.use = 1;
    c.mode = mode;
    c.clockSource = 1;
    c.parkValue = 1;
    for (int i = 0; i < 4; i++) {
        // The slots hold 0x11, 0x22, 0x33 and 0x44. Mode 3, for example, must print 0x0044 and
        // 0x0033, which come from slots 3 and 2.
        c.counter[i] = 0x11u * (i + 1);
        // Enable is set on slots 0 and 2 and interrupts on slots 1 and 3. In mode 2 this prints
        // "(0 << 3) | (1 << 2) | (0 << 1) | 0x1" and the mirror pattern for interrupts.
        c.enable[i] = i % 2 == 0;
        c.intEnable[i] = i % 2 == 1;
    }
    c.outputA = c.outputB = -1;
    return c;
}

TEST(BirchTimer, ChannelFormatsOfEveryMode)
{
    CTimer t(&emitter, "TIMER1", test_pads(), "SYSCTRL_ITEM_APB_TMR1", "PLATFORM_CB_IRQ_TIMER1");
    const char* expected[] = {
        "TMR_SetOpMode(APB_TMR1, 1, TMR_CTL_OP_MODE_32BIT_TIMER_x1, 1, 1);\n"
        "TMR_SetReload(APB_TMR1, 1, 0x00000011u);\nTMR_Enable   (APB_TMR1, 1, 0x01);\n"
        "TMR_IntEnable(APB_TMR1, 1, 0x00);\n",
        "TMR_SetOpMode(APB_TMR1, 1, TMR_CTL_OP_MODE_16BIT_TIMER_x2, 1, 1);\n"
        "TMR_SetReload(APB_TMR1, 1, (0x0022u << 16) | 0x0011);\nTMR_Enable   (APB_TMR1, 1, (0 << 1) | 0x1);\n"
        "TMR_IntEnable(APB_TMR1, 1, (1 << 1) | 0x0);\n",
        "TMR_SetOpMode(APB_TMR1, 1, TMR_CTL_OP_MODE_8BIT_TIMER_x4, 1, 1);\n"
        "TMR_SetReload(APB_TMR1, 1, (0x44u << 24) | (0x33u << 16) | (0x22u << 8) | 0x11);\n"
        "TMR_Enable   (APB_TMR1, 1, (0 << 3) | (1 << 2) | (0 << 1) | 0x1);\n"
        "TMR_IntEnable(APB_TMR1, 1, (1 << 3) | (0 << 2) | (1 << 1) | 0x0);\n",
        "TMR_SetOpMode(APB_TMR1, 1, TMR_CTL_OP_MODE_16BIT_PWM, 1, 1);\n"
        "TMR_SetReload(APB_TMR1, 1, (0x0044u << 16) | 0x0033);\nTMR_Enable   (APB_TMR1, 1, (0 << 3));\n",
        "TMR_SetOpMode(APB_TMR1, 1, TMR_CTL_OP_MODE_8BIT_PWM_16BIT_TIMER_x1, 1, 1);\n"
        "TMR_SetReload(APB_TMR1, 1, (0x44u << 24) | (0x33u << 16) | 0x0011);\n"
        "TMR_Enable   (APB_TMR1, 1, (0 << 3) | 0x1);\nTMR_IntEnable(APB_TMR1, 1, 0x0);\n",
        "TMR_SetOpMode(APB_TMR1, 1, TMR_CTL_OP_MODE_8BIT_PWM_8BIT_TIMER_x2, 1, 1);\n"
        "TMR_SetReload(APB_TMR1, 1, (0x44u << 24) | (0x33u << 16) | (0x22u << 8) | 0x11);\n"
        "TMR_Enable   (APB_TMR1, 1, (0 << 3) | (0 << 1) | 0x1);\nTMR_IntEnable(APB_TMR1, 1, (1 << 1) | 0x0);\n",
    };
    // The array is indexed by mode, so entry 3 is the 16-bit PWM text, which has no TMR_IntEnable
    // line.
    for (int mode = 0; mode < 6; mode++) {
        t.cfg[1] = timer_channel(mode);
        EXPECT_EQ(t.GenChannelCode(1), expected[mode]) << mode;
    }
    // Mode 6 falls to the switch's default and yields an empty string.
    t.cfg[1].mode = 6;
    EXPECT_EQ(t.GenChannelCode(1), "");
}

TEST(BirchTimer, PwmOutputsChecksAndClockOff)
{
    CTimer t(&emitter, "TIMER1", test_pads(), "SYSCTRL_ITEM_APB_TMR1", "PLATFORM_CB_IRQ_TIMER1");
    Bench b(t);
    // The constructor formats regBaseName from the instance, which gives APB_TMR1 here.
    EXPECT_STREQ(t.regBaseName, "APB_TMR1");
    // Mode 3 is a PWM mode and Reset left both outputs at -1, so channel 0 draws the warning even
    // though its use flag is 0.
    t.cfg[0].mode = 3;
    t.enableClk = true;
    {
        RecordChecks checks;
        t.Validate();
        EXPECT_EQ(checks.Warnings(),
                  std::vector<std::string>{"TIMER1: Channel[0] is used as PWM, but no output is specified"});
    }
    // Mode 4 without "use": no channel code, but pads and pin uses.
    t.cfg[1].mode = 4;
    // With outputFunctionBase 28, instance 1 and channel 1, output A uses function 28 + 4 + 2 = 34
    // and output B uses 35. These are the numbers in the expected PadMux lines.
    t.cfg[1].outputA = 6, t.cfg[1].outputB = 7;
    t.configIsr = true;
    // With the clock off no TMR_ lines appear, but the pad-mux lines and the base class's IRQ
    // callback line are still emitted.
    t.enableClk = false;
    EXPECT_EQ(t.GenSetupCode(), "PadMux(6, 34)\nPadMux(7, 35)\n"
                                "platform_set_irq_callback(PLATFORM_CB_IRQ_TIMER1, (f_platform_irq_cb)timer1_isr, NULL);\n");
    // DoCollectPins labels each output as name.PWM[ch].A or B.
    EXPECT_EQ(b.Uses().at(b.chip().PinIndexOfIo(7))[0].label, "TIMER1.PWM[1].B");
    // Reset sets the mode back to 0 and the outputs back to -1, so channel 1 is no longer a PWM
    // and records no uses.
    t.Reset();
    EXPECT_EQ(t.cfg[1].outputA, -1);
    EXPECT_TRUE(b.Uses().empty());
}

// A used, enabled PWM channel with both pins unset, which is -1.
static PwmChannelConfig pwm_channel()
{
    PwmChannelConfig c{};
    c.use = c.enable = 1;
    c.pinA = c.pinB = -1;
    return c;
}

TEST(BirchPwm, ChannelText)
{
    PwmChannelConfig c = pwm_channel();
    c.high = 7;
    // With every other field zero, only the high threshold and the enable call are emitted.
    EXPECT_EQ(CPWM::GenChannelCode(c, 1), "PWM_SetHighThreshold(1, 0, 7);\nPWM_Enable(1, 1);\n");
    // Setting the mask, mode, period, dead zone and halt fields adds their calls, and they come
    // out in the order checked below.
    c.maskB = 1, c.mode = 3, c.pera = 100, c.deadZone = 4, c.haltEnable = 1, c.haltA = 1;
    EXPECT_EQ(CPWM::GenChannelCode(c, 2),
              "PWM_SetMask(2, 0, 1);\nPWM_SetMode(2, (PWM_WorkMode_t)3);\nPWM_SetPeraThreshold(2, 100);\n"
              "PWM_SetDiedZoneThreshold(2, 4);\nPWM_SetHighThreshold(2, 0, 7);\nPWM_HaltCtrlEnable(2, 1);\n"
              "PWM_HaltCtrlCfg(2, 1, 0);\nPWM_Enable(2, 1);\n");
    c.mode = 5;
    // In mode 5 every Threshold call is left out, although pera and high are set.
    EXPECT_EQ(CPWM::GenChannelCode(c, 0).find("Threshold"), std::string::npos);
}

TEST(BirchPwm, ChecksOfEnabledChannels)
{
    CPWM pwm(&emitter, test_pads(), test_pads());
    Bench b(pwm);
    pwm.enableClk = true;
    pwm.cfg[1] = pwm_channel();
    pwm.cfg[2] = pwm_channel();
    pwm.cfg[2].mode = kPwmCaptureMode;
    // Channel 2 is in capture mode, so its 0x100000 period draws no error; only its missing input
    // pin is reported.
    pwm.cfg[2].pera = 0x100000;
    pwm.cfg[0] = pwm_channel();
    pwm.cfg[0].pinA = 3;
    // 0x100000 is 2^20, one more than the largest 20-bit value, while high at 0xFFFFF still fits.
    pwm.cfg[0].pera = 0x100000;
    pwm.cfg[0].high = 0xFFFFF;
    RecordChecks checks;
    // Errors make Validate return false. They are reported in channel order.
    EXPECT_FALSE(pwm.Validate());
    EXPECT_EQ(checks.Errors(), (std::vector<std::string>{"PWM: Channel[0].PERA is 0x00100000 exceeds 20 bits",
                                                         "PWM: Channel[1] is enabled, but no output PIN is specified",
                                                         "PWM: Channel[2] is enabled, but no input PIN is specified"}));
}

TEST(BirchPwm, EasyTab)
{
    PwmChannelConfig c = pwm_channel();
    c.mode = 3, c.maskA = c.haltEnable = 1;
    c.frequency = 1000, c.duty = 25;
    // 24 MHz divided by 1000 Hz gives a period of 24000. High is 18000, which is 24000 minus the
    // 25% duty. The call also sets the mode back to 0 and clears maskA and haltEnable.
    pwm_easy_setup(c, 24000000);
    EXPECT_EQ(c.pera, 24000u);
    EXPECT_EQ(c.high, 18000u);
    EXPECT_EQ(c.mode, 0);
    EXPECT_FALSE(c.maskA || c.haltEnable);
    c.frequency = 30000, c.duty = 50;  // pera 800: the small-period formula
    pwm_easy_setup(c, 24000000);
    EXPECT_EQ(c.high, 400u);
    // A period beyond 32 bits is clamped (and then reported by the check).
    c.frequency = 0.001f;
    pwm_easy_setup(c, 24000000);
    EXPECT_EQ(c.pera, 0xFFFFFFFFu);
    // A zero frequency leaves the existing period of 5 as it is.
    c.frequency = 0, c.pera = 5;
    pwm_easy_setup(c, 24000000);
    EXPECT_EQ(c.pera, 5u);
}

TEST(BirchPwm, CaptureAndFifoLines)
{
    CPWM pwm(&emitter, test_pads(), test_pads());
    // The constructor gives each channel its own callback id and ISR name, taken from its index.
    EXPECT_STREQ(pwm.cfg[2].pcapCallbackId, "PLATFORM_CB_IRQ_PCAP2");
    EXPECT_STREQ(pwm.cfg[2].pcapIsrName, "pwm_pcap2_isr");
    pwm.enableClk = true;
    pwm.cfg[0] = pwm_channel();
    pwm.cfg[0].mode = kPwmCaptureMode;
    pwm.cfg[0].use = 1, pwm.cfg[0].enable = 0;
    // A capture channel that is used but not enabled gets only its FIFO interrupt line, with no
    // clock-gate block around it.
    pwm.cfg[0].fifoIntFlags = kPwmFifoHalfFull;
    // No active capture channel: no capture block.
    EXPECT_EQ(pwm.GenSetupCode(), "PCAP_FifoIntEnable  (0, 1, PWM_FIFO_HALFFULL_EN);\n");
    // Channel 1 starts as a copy of channel 0 and is then enabled with its own edges, DMA, FIFO
    // trigger, input pin and ISR.
    pwm.cfg[1] = pwm.cfg[0];
    pwm.cfg[1].enable = 1;
    pwm.cfg[1].edgeARising = pwm.cfg[1].edgeBFalling = 1;
    pwm.cfg[1].dmaTriggerLevel = 3, pwm.cfg[1].dmaEnable = 1;
    pwm.cfg[1].fifoIntFlags = kPwmFifoEmpty | kPwmFifoTrigger;
    pwm.cfg[1].fifoTrigLevel = 6;
    pwm.cfg[1].pinA = 8;
    pwm.cfg[1].pcapConfigIsr = 1;
    strcpy(pwm.cfg[1].pcapCallbackId, "PLATFORM_CB_IRQ_PCAP1");
    strcpy(pwm.cfg[1].pcapIsrName, "pwm_pcap1_isr");
    strcpy(pwm.cfg[1].pcapIsrParam, "NULL");
    // Once one capture channel is active, PCAP_Enable and the event lines are emitted for both
    // capture channels between the gate set and clear calls. The counter enable and the IRQ
    // callback are emitted only for the enabled channel.
    EXPECT_EQ(pwm.GenSetupCode(),
              "SYSCTRL_SetClkGate(SYSCTRL_ITEM_APB_PWM);\n"
              "PCAP_Enable(0);\nPCAP_EnableEvents(0, 0 | 0, 0 | 0);\n"
              "PCAP_Enable(1);\nPCAP_EnableEvents(1, PCAP_PULSE_RISING_EDGE | 0, 0 | PCAP_PULSE_FALLING_EDGE);\n"
              "SYSCTRL_ClearClkGate(SYSCTRL_ITEM_APB_PWM);\n"
              "PCAP_DmaEnable(0, 0, 0);\nPCAP_DmaEnable(1, 3, 1);\nPCAP_CounterEnable(1);\n"
              "platform_set_irq_callback(PLATFORM_CB_IRQ_PCAP1, (f_platform_irq_cb)pwm_pcap1_isr, NULL);\n"
              "PCAP_FifoIntEnable  (0, 1, PWM_FIFO_HALFFULL_EN);\n"
              "PCAP_FifoIntEnable  (1, 1, PWM_FIFO_EMPTY_EN | PWM_FIFO_TRIGGER_EN);\n"
              "PCAP_SetIntTrigLevel(1, 6);\n"
              "SelPCAPIn(2, 8)\n");
}

// A record whose texts run past their fields is not read: the program
// writes them ended within.
TEST(BirchPwm, LoadedTextsEndWithinTheirFields)
{
    CPWM pwm(&emitter, test_pads(), test_pads());
    PwmChannelConfig raw[3];
    memset(raw, 0, sizeof raw);
    // This fills 63 bytes with 'x' and leaves the field's last byte 0, so the text ends inside the
    // field.
    memset(raw[0].pcapIsrName, 'x', sizeof raw[0].pcapIsrName - 1);
    // A "cfg" record is the base64 of the raw array of three channel structs.
    std::string record = base64_encode(raw, sizeof raw);
    EXPECT_TRUE(pwm.Load("cfg", record));
    EXPECT_EQ(strlen(pwm.cfg[0].pcapIsrName), 63u);
    // The last byte is now also 'x', so the name has no terminator and Load rejects the record.
    raw[0].pcapIsrName[63] = 'x';
    EXPECT_FALSE(pwm.Load("cfg", base64_encode(raw, sizeof raw)));
    // After the failed load, the channel's name still ends at byte 63.
    EXPECT_EQ(pwm.cfg[0].pcapIsrName[63], 0);
    pwm.cfg[0].use = 1, pwm.cfg[0].mode = kPwmCaptureMode, pwm.cfg[0].pcapConfigIsr = 1;
    pwm.cfg[0].pinA = pwm.cfg[0].pinB = -1, pwm.cfg[0].fifoIntFlags = 0;
    std::string code = pwm.GenSetupCode();
    // The whole 63-character name comes through into the generated callback line.
    EXPECT_NE(code.find("(f_platform_irq_cb)" + std::string(63, 'x') + ","), std::string::npos) << code;
}
