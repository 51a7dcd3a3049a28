/*
 * Holds the settings every peripheral shares: interrupt routine, clock and DMA. It turns them into
 * design text and reads them back, resets them, checks for overclocking and writes the
 * interrupt-callback setup line. Save writes "key=value," pairs that Load reads back one key at a
 * time. The routine texts pass through sanitize_isr_text both when they are set and when they are
 * saved, so a comma or equals sign never splits a pair. Pin uses, errors, Family and PinIndexOfIo
 * need a chip: until SetChip gives one they do nothing or return -1. The Do* hooks are empty so
 * family classes override only what they need.
 */
#include "peripheral.h"

#include <cstdarg>
#include <cstring>

#include "chip.h"
#include "clock_block.h"
#include "design_values.h"
#include "text_util.h"

CPeripheral::CPeripheral(const char* name, const CPinCodeGen* pinCodeGen, const char* clockGateItem,
                         const char* irqCallbackId)
    : name(name ? name : ""), pinCodeGen(pinCodeGen), irqCallbackId(irqCallbackId ? irqCallbackId : ""),
      clockGateItem(clockGateItem ? clockGateItem : "")
{
    editorTitle = str_format("Properties - %s", this->name.c_str());
    instance = trailing_number(this->name);
    // The default routine name is built from name, so this must come after name is set. The
    // qualified call names the base version, which is also the only one a constructor can reach.
    CPeripheral::ResetIsrName();
}

// For example "my,isr=x" becomes "myisrx". The result is cut to 199 characters, so it and its
// terminating zero fit a kIsrTextSize field.
std::string sanitize_isr_text(const std::string& text)
{
    std::string r;
    for (char c : text)
        if (c != ',' && c != '=' && c != '\n' && c != '\r') r += c;
    if (r.size() > kIsrTextSize - 1) r.resize(kIsrTextSize - 1);
    return r;
}

static void copy_isr_text(char* field, const std::string& text)
{
    std::string s = sanitize_isr_text(text);
    // The size + 1 bytes include the terminating zero; at most 200 bytes are copied, which is
    // exactly the field size.
    memcpy(field, s.c_str(), s.size() + 1);
}

void CPeripheral::SetIsrName(const std::string& text) { copy_isr_text(isrName, text); }
void CPeripheral::SetIsrParam(const std::string& text) { copy_isr_text(isrParam, text); }

void CPeripheral::SetChip(CChip* c) { chip = c; }

std::string CPeripheral::Save()
{
    // The fields are plain char arrays that the editor writes directly, so they are cleaned again
    // here before they go into the design text.
    std::string s = str_format("configIsr=%s,isrName=%s,isrParam=%s,enableClk=%s,", configIsr ? "1" : "0",
                               sanitize_isr_text(isrName).c_str(), sanitize_isr_text(isrParam).c_str(),
                               enableClk ? "1" : "0");
    // useDMA is written only for a peripheral with a DMA item; Load rejects the key in the same
    // case, so save and load stay symmetric.
    if (dmaItem >= 0) s += str_format("%s=%d,", "useDMA", useDMA ? 1 : 0);
    return s;
}

bool CPeripheral::IsTextKey(const std::string& key) { return key == "isrName" || key == "isrParam"; }

// Returns what the value reader returns for a key handled here, and false for any other key.
bool CPeripheral::Load(const std::string& key, const std::string& value)
{
    if (key == "configIsr") return read_flag(value, configIsr);
    if (key == "isrName") return read_text(value, isrName, kIsrTextSize);
    if (key == "isrParam") return read_text(value, isrParam, kIsrTextSize);
    if (key == "enableClk") return read_flag(value, enableClk);
    if (key == "useDMA" && dmaItem >= 0) return read_flag(value, useDMA);
    return false;
}

// maxClock, dmaItem and the clock gate are left as they are; only the user settings go back to
// their defaults.
void CPeripheral::Reset()
{
    configIsr = false;
    enableClk = false;
    useDMA = false;
    ResetIsrName();
}

void CPeripheral::ResetIsrName()
{
    SetIsrParam("NULL");
    // For example, the name "UART-0" gives "uart_0_isr", with the parameter "NULL".
    SetIsrName(replace_all(to_lower(str_format("%s_isr", name.c_str())), "-", "_"));
}

bool CPeripheral::Validate()
{
    // The check runs only with the clock on and a positive limit. A 64 MHz clock against a 48 MHz
    // limit warns, but the result still comes from DoValidate alone.
    if (enableClk && maxClock >= 1) {
        int clk = GetClock();
        if (clk > maxClock)
            Warning("Overclocking: clock (%sHz) exceeds maximum (%sHz)", format_freq(clk).c_str(),
                    format_freq(maxClock).c_str());
    }
    return DoValidate();
}

bool CPeripheral::DoValidate() { return true; }

std::string CPeripheral::GenSetupCode()
{
    // Emitted only when the routine is configured and the peripheral has a callback id. With id X,
    // name uart0_isr and parameter NULL the line is "platform_set_irq_callback(X,
    // (f_platform_irq_cb)uart0_isr, NULL);".
    if (configIsr && !irqCallbackId.empty())
        return str_format("platform_set_irq_callback(%s, (f_platform_irq_cb)%s, %s);\n", irqCallbackId.c_str(),
                          isrName, isrParam);
    return {};
}

std::string CPeripheral::GenSocInitCode() { return {}; }
std::string CPeripheral::GenSleepCode() { return {}; }
std::string CPeripheral::GenOnLleInitCode() { return {}; }
void CPeripheral::CollectPins(PinUseMap& uses) { DoCollectPins(uses); }
void CPeripheral::CollectDmaItems(std::set<int>& items) { DoCollectDmaItems(items); }
// Without a clock gate the clock is 0, so Validate never warns.
int CPeripheral::GetClock() { return clockGate ? clockGate->GetFrequency() : 0; }
void CPeripheral::SetMaxClock(int hz) { maxClock = hz; }
void CPeripheral::DoDrawEditor() {}
void CPeripheral::DoCollectPins(PinUseMap&) {}

void CPeripheral::DoCollectDmaItems(std::set<int>& items)
{
    // The set merges the same item from several peripherals into one entry.
    if (dmaItem >= 0 && useDMA) items.insert(dmaItem);
}

void CPeripheral::DoDrawMenu() {}
void CPeripheral::DoDraw(float, float, float, float, ImDrawList*) {}

void CPeripheral::AddPinUse(PinUseMap& uses, int pinIndex, const std::string& label, int direction)
{
    // With no chip, or an index outside the chip's pins, the use is silently dropped.
    if (!chip || pinIndex < 0 || pinIndex >= (int)chip->pins.size()) return;
    uses[pinIndex].push_back({label, direction});
}

void CPeripheral::Error(const char* fmt, ...)
{
    // Without a chip the message is dropped.
    if (!chip) return;
    va_list args;
    va_start(args, fmt);
    chip->ReportError(name, fmt, args);
    va_end(args);
}

void CPeripheral::Warning(const char* fmt, ...)
{
    if (!chip) return;
    va_list args;
    va_start(args, fmt);
    chip->ReportWarning(name, fmt, args);
    va_end(args);
}

int CPeripheral::Family() const { return chip ? chip->Family() : -1; }

int CPeripheral::PinIndexOfIo(int io) const { return chip ? chip->PinIndexOfIo(io) : -1; }
