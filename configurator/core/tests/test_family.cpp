#include "test_family.h"

#include "chip_factory.h"
#include "chip_models.h"
#include "text_util.h"

namespace TestFamily {

// One generator for every peripheral; being static, the pointer each one keeps stays valid for the
// whole program.
static const PinGen pin_gen;

std::string PinGen::Emit_PINCTRL_SetPadMux(int io, int function) const
{
    return str_format("PINCTRL_SetPadMux(%d, %d);\n", io, function);
}

std::string PinGen::Emit_PINCTRL_SelUartIn(int port, int rxIo, int ctsIo) const
{
    return str_format("PINCTRL_SelUartIn((uart_port_t)%d, %d, %d);\n", port, rxIo, ctsIo);
}

std::string PinGen::Emit_PINCTRL_SelI2cIn(int port, int sclIo, int sdaIo) const
{
    return str_format("PINCTRL_SelI2cIn((i2c_port_t)%d, %d, %d);\n", port, sclIo, sdaIo);
}

void Uart::GenPinMux(std::string& out)
{
    // The TX pad gets function 10 plus the instance: UART1 on IO5 gives PINCTRL_SetPadMux(5, 11).
    if (txEn && pinTx >= 0) out += pinCodeGen->Emit_PINCTRL_SetPadMux(pinTx, 10 + instance);
    // UART0's input selection is always written, with kNoPin for RX when receive is off or has no
    // pin; other UARTs write it only with an RX pin.
    if (instance == 0 || (rxEn && pinRx >= 0))
        out += pinCodeGen->Emit_PINCTRL_SelUartIn(instance, rxEn && pinRx >= 0 ? pinRx : kNoPin, kNoPin);
}

static std::vector<PinDef> make_pins()
{
    // 60 rows: supply, reset, crystal, then IO pads IO0 upwards, "NC" at the end.
    std::vector<PinDef> t;
    t.push_back({"VBAT", kPinSupply, 0, -1});
    t.push_back({"RSTB", kPinControl, 1, -1});
    t.push_back({"XA", kPinCrystal, 2, -1});
    // Row i holds IO(i-3), so IO0 is row 3 and IO56 is row 59.
    for (int i = 3; i < 60; i++) t.push_back({str_format("IO%d", i - 3), kPinIo, i, i - 3});
    return t;
}

// The pointers point into t, which must not grow or be moved afterwards.
static std::vector<PinDef*> pads_of(std::vector<PinDef>& t)
{
    std::vector<PinDef*> r;
    for (PinDef& p : t)
        if (p.kind == kPinIo) r.push_back(&p);
    return r;
}

// Members are built in declaration order: pins before pads, and each clock block after the blocks
// it takes as input.
Objects::Objects()
    : pins(make_pins()),
      pads(pads_of(pins)),
      uart0("UART0", &pin_gen, pads, pads, pads, pads, "SYSCTRL_ITEM_APB_UART0", "PLATFORM_CB_IRQ_UART0"),
      uart1("UART1", &pin_gen, pads, pads, pads, pads, "SYSCTRL_ITEM_APB_UART1", "PLATFORM_CB_IRQ_UART1"),
      i2c0("I2C0", &pin_gen, pads, pads, "SYSCTRL_ITEM_APB_I2C0", "PLATFORM_CB_IRQ_I2C0", 4, 112000000),
      efuse("EFUSE", &pin_gen, "SYSCTRL_ITEM_APB_EFUSE", nullptr),
      gpio0("GPIO0", &pin_gen, "SYSCTRL_ITEM_APB_GPIO0", "PLATFORM_CB_IRQ_GPIO"),
      osc("OSC", 24000000, 0.5f, 0.5f),
      rc({24000000, 32000}, 0, 0.5f, 1.0f),
      sysMux("MUX##sys", {&osc, &rc}, 0, 1.3f, 0.75f),
      pll(&sysMux, 70, 2.2f, 0.75f),
      hclk("DIV##hclk", &pll, 3.2f, 0.75f, 3, 1, 15, 1, 1, 1),
      pclk("DIV##pclk", &hclk, 4.2f, 0.75f, 2, 1, 15, 1, 1, 1, true),
      gUart0("UART0", &pclk, 5.4f, 0.5f),
      gUart1("UART1", &pclk, 5.4f, 1.0f),
      gI2c0("I2C0", &pclk, 5.4f, 1.5f),
      gEfuse("EFUSE", &pclk, 5.4f, 2.0f),
      wire("w##hclk", {ImVec2(3.75f, 0.75f), ImVec2(3.75f, 2.5f), ImVec2(4.5f, 2.5f)}, &hclk),
      sink("HCLK", &wire, 4.95f, 2.5f)
{
    uart0.dmaItems[0] = 0, uart0.dmaItems[1] = 16;
    uart0.SetMaxClock(112000000);
    uart1.SetMaxClock(112000000);
    pll.SetColor(0xFF2080F0);
    peripherals = {&uart0, &uart1, &i2c0, &efuse, &gpio0};
    blocks = {&osc, &rc, &sysMux, &pll, &hclk, &pclk, &gUart0, &gUart1, &gI2c0, &gEfuse, &wire, &sink};
    for (CPeripheral* p : peripherals) p->ResetIsrName();
}

Objects& objects()
{
    // Built once, on the first call.
    static Objects o;
    return o;
}

// CChip keeps raw pointers into these vectors, so they must keep their size while any chip exists.
Chip::Chip(int modelIndex)
    : CChip(modelIndex, model_package_codes[modelIndex], objects().pins.data(), objects().peripherals.data(),
            (int)objects().peripherals.size(), objects().blocks.data(), (int)objects().blocks.size(),
            (int)objects().pins.size())
{
    hasDma = true;
}

std::string Chip::GenClockGates()
{
    std::string items;
    for (CPeripheral* p : peripherals)
        if (p->enableClk && !p->clockGateItem.empty()) items += str_format("\n | (1 << %s)", p->clockGateItem.c_str());
    // With no gated peripheral enabled, no call is written at all.
    if (items.empty()) return {};
    return str_format("SYSCTRL_ClearClkGateMulti(0%s);\n\n", items.c_str());
}

std::string Chip::GenPllAndHclk()
{
    return str_format("// PLL: %sHz, HCLK: %sHz\n", format_freq(objects().pll.GetFrequency()).c_str(),
                      format_freq(objects().hclk.GetFrequency()).c_str());
}

std::string Chip::GenDmaSelect(const std::set<int>& items)
{
    // The set keeps its items in ascending order: {16, 0} gives "// DMA: 0 16".
    if (items.empty()) return {};
    std::string s = "// DMA:";
    for (int i : items) s += str_format(" %d", i);
    return s;
}

bool Chip::CheckClockTree()
{
    // The check fails only strictly above 400 MHz; exactly 400 MHz passes.
    if (objects().pll.GetFrequency() > 400000000) {
        Warning("PLL runs above 400MHz");
        return false;
    }
    return true;
}

void register_test_family()
{
    auto make = [](int m) -> std::unique_ptr<CChip> { return std::make_unique<Chip>(m); };
    register_chip_family(kFamilyBirch, make);
    register_chip_family(kFamilyCedar, make);
}

}  // namespace TestFamily
