// Bodies of the three generated functions, assembled from the family hooks
// and from every peripheral's code.
#include "chip.h"
#include "peripheral.h"
#include "text_util.h"

// Writes a "// name" header, the code and a newline. Empty code adds nothing, so a peripheral
// without code for this function leaves no header either.
static void append_block(std::string& out, const std::string& name, const std::string& code)
{
    if (code.empty()) return;
    char header[100];
    snprintf(header, sizeof header, "// %s\n", name.c_str());
    out += header;
    out += code;
    out += "\n";
}

std::string CChip::GenCodeFile()
{
    StartCodeGeneration();
    // The three bodies are generated in this order: soc init, peripheral setup, then LLE init.
    std::string text = "void loom_soc_init(void)\n{\n" + GenSocInit() + "}\n\n";
    text += "void loom_setup_peripherals(void)\n{\n" + GenSetupPeripherals() + "}\n\n";
    text += "void loom_on_lle_init(void)\n{\n" + GenOnLleInit() + "}\n";
    return text;
}

std::string CChip::GenSetupPeripherals()
{
    std::string out;
    out.reserve(5000);
    // Issues recorded before this call are dropped. Within GenCodeFile that includes anything
    // recorded while GenSocInit ran.
    codeGenIssues.clear();
    out += GenSetupPrologue();
    out += GenClockSelect();
    out += GenClockGates();
    if (hasDma) {
        std::set<int> items;
        // Items go into a set, so an item claimed by several peripherals appears only once in the
        // selection code.
        for (CPeripheral* p : peripherals) p->CollectDmaItems(items);
        std::string dma = GenDmaSelect(items);
        // No DMA selection block, not even a blank line, when the selection code comes back empty.
        if (!dma.empty()) out += dma + "\n";
    }
    for (CPeripheral* p : peripherals) append_block(out, p->name, p->GenSetupCode());
    out += GenSetupEpilogue();
    return out;
}

std::string CChip::GenSocInit()
{
    std::string out;
    out.reserve(5000);
    out += GenPllAndHclk();
    // A blank line separates the PLL and HCLK code from the per-peripheral blocks.
    out += "\n";
    for (CPeripheral* p : peripherals) append_block(out, p->name, p->GenSocInitCode());
    return out;
}

std::string CChip::GenOnLleInit()
{
    std::string out;
    out.reserve(5000);
    for (CPeripheral* p : peripherals) append_block(out, p->name, p->GenOnLleInitCode());
    return out;
}
