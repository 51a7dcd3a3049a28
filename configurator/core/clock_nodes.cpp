/*
 * Gives each concrete node its frequency, colour, saved state and reset. Frequencies are pulled on
 * each call: a sink, gate, PLL or divider asks its input, and a multiplexer asks the input its
 * index selects. A missing input, a closed gate, a disabled PLL or divider, or a zero divisor
 * yields 0 Hz. Save writes key=value pairs that Load reads back one key at a time, and Load
 * returns false for a key the node does not know. Reset restores the values given at construction,
 * and IsDefault compares with them, which decides whether GenCode writes anything.
 */
#include "clock_nodes.h"

#include <algorithm>

#include "design_values.h"
#include "peripheral.h"
#include "text_util.h"

// ---- sources and sinks ------------------------------------------------------

CClockSource::CClockSource(const char* label, int hz, float x, float y)
    : CRectClockBlock(label, x, y, 0.5f, 0.2f, 0, 0.2f), hz(hz)
{
    fillColor = 0xFF1E145A;
}

int CClockSource::GetFrequency() { return hz; }

CClockSourceMulti::CClockSourceMulti(const std::vector<int>& choices, int defaultIndex, float x, float y)
    : CRectClockBlock("RC", x, y, 0.5f, 0.2f, 0, 0.2f), choices(choices), defaultIndex(defaultIndex),
      index(defaultIndex)
{
    showFrequency = true;
    fillColor = 0xFF1E145A;
}

std::string CClockSourceMulti::Save() { return str_format("index=%d", index); }

bool CClockSourceMulti::Load(const std::string& key, const std::string& value)
{
    // Indices are read in 0..choices.size()-1, or 0..0 when there are no choices.
    return key == "index" && read_int(value, index, 0, std::max<int>(0, (int)choices.size() - 1));
}

int CClockSourceMulti::GetFrequency()
{
    // A loaded index outside the choices selects no source.
    if (index < 0 || index >= (int)choices.size()) return 0;
    return choices[index];
}

void CClockSourceMulti::Reset() { index = defaultIndex; }
bool CClockSourceMulti::IsDefault() { return index == defaultIndex; }

void CClockSourceMulti::Switch()
{
    // Steps to the next choice and wraps after the last: with three choices the index runs 0, 1,
    // 2, 0. With none it stays 0, which GetFrequency reads as no source.
    index++;
    if (index < 0 || index >= (int)choices.size()) index = 0;
}

CClockSink::CClockSink(const char* label, ClockBlock* input, float x, float y)
    : CRectClockBlock(label, x, y, 0.5f, 0.2f, 0.2f, 0), input(input)
{
    fillColor = 0xFF145014;
}

// A sink takes its input's colour and frequency unchanged, so it shows what reaches it.
ImU32 CClockSink::GetInputColor(int) { return input ? input->GetColor() : kClockDefaultColor; }
void CClockSink::SetInput(ClockBlock* block, int) { input = block; }
int CClockSink::GetFrequency() { return input ? input->GetFrequency() : 0; }

// ---- gate -------------------------------------------------------------------

CClockGate::CClockGate(const char* label, ClockBlock* input, float x, float y)
    : CRectClockBlock(label, x, y, 0.5f, 0.2f, 0.2f, 0.3f), input(input)
{
    showLabel = false;
    fillColor = 0xFF505014;
}

bool CClockGate::ClockOn() const { return peripheral && peripheral->enableClk; }

void CClockGate::Toggle()
{
    // The gate keeps no on/off state of its own: it flips the peripheral's enableClk, and does
    // nothing without a peripheral.
    if (peripheral) peripheral->enableClk = !peripheral->enableClk;
}

ImU32 CClockGate::GetInputColor(int) { return input ? input->GetColor() : kClockDefaultColor; }

ImU32 CClockGate::GetColor()
{
    // An open gate passes its input's colour on, and a closed one shows its own colour, set
    // through SetColor. Nodes downstream read this colour, so their links show where the clock
    // stops.
    if (!input || !peripheral) return kClockDefaultColor;
    return ClockOn() ? GetInputColor(0) : color;
}

int CClockGate::GetFrequency() { return ClockOn() && input ? input->GetFrequency() : 0; }

// ---- multiplexer ------------------------------------------------------------

CMux::CMux(const char* label, const std::vector<ClockBlock*>& inputs, int defaultIndex, float x, float y)
    : ClockBlock(label, x, y), defaultIndex(defaultIndex), inputs(inputs), linkStyles(inputs.size(), 0),
      index(defaultIndex)
{
    // A trapezoid around (x, y) whose left side is 0.6 high and right side 0.3, in the order
    // top-left, bottom-left, bottom-right, top-right. It is fixed here, so changing x or y later
    // does not move the ports.
    outline = {ImVec2(x - 0.15f, y - 0.3f), ImVec2(x - 0.15f, y + 0.3f), ImVec2(x + 0.15f, y + 0.15f),
               ImVec2(x + 0.15f, y - 0.15f)};
}

std::string CMux::Save() { return str_format("index=%d,", index); }

bool CMux::Load(const std::string& key, const std::string& value)
{
    return key == "index" && read_int(value, index, 0, std::max<int>(0, (int)inputs.size() - 1));
}

float CMux::SlotHeight() const
{
    // The left side is shared equally between the inputs; with two inputs each slot is 0.3 high.
    return inputs.empty() ? 0 : (outline[1].y - outline[0].y) / inputs.size();
}

ImVec2 CMux::GetInputPort(int i)
{
    float h = SlotHeight();
    // Input i sits stubLength left of the left side, at the middle of its slot. With two inputs
    // they lie at y - 0.15 and y + 0.15.
    return ImVec2(outline[0].x - stubLength, outline[0].y + i * h + h / 2);
}

ImVec2 CMux::GetOutputPort()
{
    // The middle of the right side plus the stub gives x + 0.35 at y.
    return ImVec2((outline[2].x + outline[3].x) / 2 + stubLength, (outline[2].y + outline[3].y) / 2);
}

ImU32 CMux::GetInputColor(int i)
{
    if (i >= 0 && i < (int)inputs.size() && inputs[i]) return inputs[i]->GetColor();
    return kClockDefaultColor;
}

void CMux::SetInput(ClockBlock* block, int i)
{
    if (i >= 0 && i < (int)inputs.size()) inputs[i] = block;
}

int CMux::GetFrequency()
{
    // An index beyond the inputs, or a null input in that slot, gives 0 Hz.
    if (index >= 0 && index < (int)inputs.size() && inputs[index]) return inputs[index]->GetFrequency();
    return 0;
}

void CMux::Reset() { index = defaultIndex; }
bool CMux::IsDefault() { return index == defaultIndex; }

void CMux::Switch()
{
    index++;
    if (index < 0 || index >= (int)inputs.size()) index = 0;
}

// ---- PLL --------------------------------------------------------------------

CPLL::CPLL(ClockBlock* input, int loop, float x, float y)
    : CRectClockBlock("PLL", x, y, 0.5f, 0.2f, 0.2f, 0.3f), input(input), resetLoop(loop), loop(loop)
{
    showFrequency = true;
    fillColor = 0xFF146464;
    editorTitle = str_format("Edit - %s", label.c_str());
}

std::string CPLL::Save()
{
    return str_format("enable=%d,loop=%d,div_pre=%d,div_output=%d", enable ? 1 : 0, loop, divPre, divOutput);
}

// The PLL's settings take the values its editor gives.
bool CPLL::Load(const std::string& key, const std::string& value)
{
    if (key == "enable") return read_flag(value, enable);
    if (key == "loop") return read_int(value, loop, kLoopMin, kLoopMax);
    if (key == "div_pre") return read_int(value, divPre, kDivPreMin, kDivPreMax);
    if (key == "div_output") return read_int(value, divOutput, kDivOutputMin, kDivOutputMax);
    return false;
}

ImU32 CPLL::GetInputColor(int) { return input ? input->GetColor() : kClockDefaultColor; }
void CPLL::SetInput(ClockBlock* block, int) { input = block; }

// A divisor of 0 (set other than by the editor or a design) gives 0 Hz
// instead of a division by zero.
static int pll_output(long long fin, int divPre, int loop, int divOutput)
{
    if (divPre <= 0 || divOutput <= 0) return 0;
    // The input is divided by divPre before it is multiplied, so the remainder of that division is
    // dropped. A 24 MHz input with divPre 5, loop 42 and divOutput 1 gives 4.8 MHz, then 201.6
    // MHz. The result is cut to 32 bits through uint32_t before it becomes int.
    return (int)(uint32_t)(((fin / divPre) * loop) / divOutput);
}

int CPLL::GetFrequency()
{
    if (!enable || !input) return 0;
    return pll_output(input->GetFrequency(), divPre, loop, divOutput);
}

int CPLL::GetFrequencyAfterWakeup()
{
    // Keeps the current loop, but the dividers fall back to their reset values.
    if (!enable || !input) return 0;
    return pll_output(input->GetFrequency(), resetDivPre, loop, resetDivOutput);
}

long long CPLL::EditorVco()
{
    long long fin = input ? input->GetFrequency() : 0;
    // Multiplies before dividing, unlike pll_output, so the editor's figure can differ from
    // GetFrequency by that dropped remainder; a zero divPre gives 0.
    return divPre > 0 ? fin * loop / divPre : 0;
}

long long CPLL::EditorPll() { return divOutput > 0 ? EditorVco() / divOutput : 0; }

void CPLL::Reset()
{
    enable = resetEnable;
    loop = resetLoop;
    divPre = resetDivPre;
    divOutput = resetDivOutput;
}

bool CPLL::IsDefault()
{
    return enable == resetEnable && loop == resetLoop && divPre == resetDivPre && divOutput == resetDivOutput;
}

void CPLL::ApplyPreset(const PllPreset& p)
{
    // Choosing a preset also turns the PLL on.
    enable = true;
    divPre = p.divPre;
    loop = p.loop;
    divOutput = p.divOutput;
}

const std::vector<PllPreset>& CPLL::Presets() const
{
    // One list is built on first use and shared by every CPLL.
    static const std::vector<PllPreset> presets = {
        {"For I2S", 6, 128, 2, "Introduce more factors of 2 for I2S."},
        {"For CoreMark", 5, 42, 1, "Try to overclock CPU to 201.6MHz"},
    };
    return presets;
}

const std::vector<PllPreset>& CCedarPLL::Presets() const
{
    // Cedar PLLs offer the base presets plus one for ASDM, which has no tooltip.
    static const std::vector<PllPreset> presets = {
        {"For I2S", 6, 128, 2, "Introduce more factors of 2 for I2S."},
        {"For ASDM", 5, 64, 1, nullptr},
        {"For CoreMark", 5, 42, 1, "Try to overclock CPU to 201.6MHz"},
    };
    return presets;
}

// ---- dividers ---------------------------------------------------------------

CDivider::CDivider(const char* label, ClockBlock* input, float x, float y, int div, int divMin, int divMax, int multi,
                   int multiMin, int multiMax)
    : CRectClockBlock(label, x, y, 0.5f, 0.2f, 0.2f, 0.3f), input(input), resetMulti(multi), resetDiv(div),
      multiMin(multiMin), multiMax(multiMax), multi(multi), divMin(divMin), divMax(divMax), div(div)
{
    showFrequency = true;
    fillColor = 0xFF142850;
}

std::string CDivider::Save() { return str_format("multi=%d,div=%d", multi, div); }

// A divider's parts take the ranges its database gives it, which its editor
// keeps.
bool CDivider::Load(const std::string& key, const std::string& value)
{
    if (key == "multi") return read_int(value, multi, multiMin, multiMax);
    if (key == "div") return read_int(value, div, divMin, divMax);
    return false;
}

ImU32 CDivider::GetInputColor(int) { return input ? input->GetColor() : kClockDefaultColor; }

int CDivider::GetFrequency()
{
    if (!input || div <= 0) return 0;
    // The product is taken in long long: 48 MHz with multi 1 and div 4 gives 12 MHz.
    return (int)(uint32_t)((long long)input->GetFrequency() * multi / div);
}

void CDivider::Reset()
{
    multi = resetMulti;
    div = resetDiv;
}

bool CDivider::IsDefault() { return multi == resetMulti && div == resetDiv; }

CDivider2::CDivider2(const char* label, ClockBlock* input, float x, float y, int div, int divMin, int divMax,
                     int multi, int multiMin, int multiMax, bool resetEnable)
    : CDivider(label, input, x, y, div, divMin, divMax, multi, multiMin, multiMax), resetEnable(resetEnable)
{
}

std::string CDivider2::Save()
{
    return str_format("multi=%d,div=%d,en=%d,", multi, div, enable ? 1 : 0);
}

bool CDivider2::Load(const std::string& key, const std::string& value)
{
    // Only the "en" key is this class's; multi and div go to CDivider::Load.
    return key == "en" ? read_flag(value, enable) : CDivider::Load(key, value);
}

// When disabled it passes nothing, whatever its divider says.
int CDivider2::GetFrequency() { return enable ? CDivider::GetFrequency() : 0; }

void CDivider2::Reset()
{
    CDivider::Reset();
    enable = resetEnable;
}
