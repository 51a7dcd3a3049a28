/*
 * Tests generated setup code. It covers the section order in GenSetupPeripherals, the order in
 * which a chip's code hooks run within GenCodeFile, the output of a chip without family hooks, and
 * the cutting of long peripheral names in headers.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app_state.h"
#include "chip_factory.h"
#include "design_file.h"
#include "test_family.h"
#include "test_support.h"

using TestFamily::objects;

TEST(CodeGen, SetupFunctionOrder)
{
    std::unique_ptr<CChip> chip(create_chip(6));
    auto& o = objects();
    o.uart0.txEn = true, o.uart0.pinTx = 2, o.uart0.dmaEn[0] = true;
    o.i2c0.configIsr = true;
    o.gpio0.enableClk = true;
    // An issue left from an earlier run must be cleared when generation starts.
    chip->codeGenIssues = {{0, "stale"}};
    std::string text = chip->GenSetupPeripherals();
    EXPECT_TRUE(chip->codeGenIssues.empty());
    // Clock gates come first: a single SYSCTRL_ClearClkGateMulti call ORs the items of the clocked
    // peripherals, UART0 and GPIO0 here.
    size_t gates = text.find("SYSCTRL_ClearClkGateMulti(0\n | (1 << SYSCTRL_ITEM_APB_UART0)\n | (1 << "
                             "SYSCTRL_ITEM_APB_GPIO0));\n\n");
    size_t dma = text.find("// DMA: 0\n");
    size_t uart = text.find("// UART0\nPINCTRL_SetPadMux(2, 10);\nPINCTRL_SelUartIn((uart_port_t)0, 127, 127);\n{");
    size_t i2c = text.find("// I2C0\nplatform_set_irq_callback(PLATFORM_CB_IRQ_I2C0, (f_platform_irq_cb)i2c0_isr, "
                           "NULL);\n\n");
    EXPECT_EQ(gates, 0u);
    EXPECT_NE(dma, std::string::npos);
    EXPECT_NE(uart, std::string::npos);
    EXPECT_NE(i2c, std::string::npos);
    // DMA setup precedes the peripheral blocks, and UART0's block precedes I2C0's.
    EXPECT_LT(dma, uart);
    EXPECT_LT(uart, i2c);
    // Peripherals with nothing to say leave no header.
    EXPECT_EQ(text.find("// EFUSE"), std::string::npos);
    EXPECT_EQ(text.find("// UART1"), std::string::npos);
}

// A chip that records the order in which the code hooks run.
struct HookOrderChip : CChip {
    using CChip::CChip;
    void StartCodeGeneration() override { calls += "start "; }
    // The comma expression appends to calls and then returns an empty string.
    std::string GenPllAndHclk() override { return calls += "pll ", ""; }
    std::string GenSetupPrologue() override { return calls += "prologue ", ""; }
    std::string GenSetupEpilogue() override { return calls += "epilogue ", ""; }
    std::string calls;
};

TEST(CodeGen, StartHookRunsOnceBeforeAnyFamilyCode)
{
    std::vector<PinDef> table = make_pin_table();
    std::vector<ClockBlock*> none;
    HookOrderChip chip(kBirchModel, QFN32, table.data(), nullptr, 0, none.data(), 0);
    std::string text = chip.GenCodeFile();
    // The start hook runs once, before GenPllAndHclk, then come the prologue and epilogue; with
    // empty hooks the file holds three empty functions.
    EXPECT_EQ(chip.calls, "start pll prologue epilogue ");
    EXPECT_EQ(text, "void loom_soc_init(void)\n{\n\n}\n\nvoid loom_setup_peripherals(void)\n{\n}\n\n"
                    "void loom_on_lle_init(void)\n{\n}\n");
}

TEST(CodeGen, BaseChipWithoutHooks)
{
    std::vector<PinDef> table = make_pin_table();
    CSimplePeripheral efuse("EFUSE", &base_pin_code_gen, nullptr, nullptr);
    std::vector<CPeripheral*> list = {&efuse};
    std::vector<ClockBlock*> none;
    CChip chip(kAlderModel, QFN32, table.data(), list.data(), 1, none.data(), 0);
    // The base chip's soc init is a lone newline, and EFUSE, with nothing to emit, leaves setup
    // empty.
    EXPECT_EQ(chip.GenSocInit(), "\n");
    EXPECT_EQ(chip.GenSetupPeripherals(), "");
    EXPECT_EQ(chip.GenOnLleInit(), "");
    // build_code_file works on the app's current chip; resetting the app state before and after
    // keeps this chip away from other tests.
    reset_app_state();
    app().current_chip = std::make_unique<CChip>(kAlderModel, QFN32, table.data(), list.data(), 1, none.data(), 0);
    EXPECT_EQ(build_code_file(),
              "void loom_soc_init(void)\n{\n\n}\n\nvoid loom_setup_peripherals(void)\n{\n}\n\n"
              "void loom_on_lle_init(void)\n{\n}\n");
    reset_app_state();
}

TEST(CodeGen, LongNamesAreCutInTheHeader)
{
    std::string longName(120, 'P');
    std::vector<PinDef> table = make_pin_table();
    CSimplePeripheral p(longName.c_str(), &base_pin_code_gen, nullptr, "CB");
    p.configIsr = true;
    std::vector<CPeripheral*> list = {&p};
    std::vector<ClockBlock*> none;
    CChip chip(kAlderModel, QFN32, table.data(), list.data(), 1, none.data(), 0);
    std::string text = chip.GenSetupPeripherals();
    // The header is "// " plus the name cut to 96 characters, 99 characters in all.
    EXPECT_EQ(text.substr(0, 99), "// " + std::string(96, 'P'));
    EXPECT_EQ(text[99], 'p');  // the routine line follows at once: the line end was cut too
}
