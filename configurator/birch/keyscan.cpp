/*
 * Models a key-matrix scanner with one pin per column and row, each line having its own candidates
 * from a per-line pad function, and an optional second direction where columns drive and rows
 * read. SetDirection rebuilds those candidate lists, which Save, Load and code generation all
 * consult, so it runs on construction, reset and direction load. Setup code packs the
 * KeyScanConfig record into registers, writes only those differing from resetRegs, then routes
 * each line's pad according to the direction.
 */
#include "keyscan.h"

#include <set>

#include "birch_dma.h"
#include "birch_pin_functions.h"
#include "periph_util.h"
#include "pin_code_gen.h"
#include "text_util.h"

namespace Birch {
// Rows are driven from pin function 57 upwards; Birch has no second direction.
const KeyScanPinFunctions key_scan_pin_functions = {kFnKeyScanCol0In, 57, -1, -1};
}

// Pins start at -1 with one candidate list per line; the lists stay empty until SetDirection fills
// them.
CKeyScanBase::CKeyScanBase(const CPinCodeGen* emitter, const std::vector<PinDef*>& pins, int cols, int rows,
                           const KeyScanPinFunctions& functions, const std::string& className)
    : CPeripheral("KeyScan", emitter, "SYSCTRL_ITEM_APB_KeyScan", "PLATFORM_CB_IRQ_KEYSCAN"),
      colPins(cols, -1), rowPins(rows, -1), modelPins(pins), colInFunc(functions.colIn),
      rowOutFunc(functions.rowOut), colOutFunc(functions.colOut), rowInFunc(functions.rowIn),
      colCandidates(cols), rowCandidates(rows), className(className)
{
    dmaItem = Birch::kDmaKeyScan;  // the same request in both families
    SetDirection(0);
    CKeyScanBase::Reset();
}

void CKeyScanBase::SetDirection(int d)
{
    // A family without column outputs (colOutFunc < 0, as in Birch) stays in direction 0 whatever
    // is asked.
    if (d != 0 && colOutFunc < 0) d = 0;
    direction = d;
    rowTabLabel = d == 0 ? "Row Pins (Output)" : "Row Pins (Input)";
    colTabLabel = d == 0 ? "Column Pins (Input)" : "Column Pins (Output)";
    // Line i uses the base function plus i; for example, Birch rows in direction 0 use functions
    // 57, 58, and so on.
    int colFunc = d == 0 ? colInFunc : colOutFunc, rowFunc = d == 0 ? rowOutFunc : rowInFunc;
    for (size_t i = 0; i < colCandidates.size(); i++)
        pinCodeGen->EnumSupportedPins(colFunc + (int)i, colCandidates[i], modelPins);
    for (size_t i = 0; i < rowCandidates.size(); i++)
        pinCodeGen->EnumSupportedPins(rowFunc + (int)i, rowCandidates[i], modelPins);
}

void CKeyScanBase::AutoAssignPins(bool fill)
{
    std::set<int> taken;
    // Each line is cleared first; with fill it takes its first candidate whose IO no earlier line
    // took, rows before columns, so no IO is assigned twice, and a line with no free candidate
    // stays -1.
    auto assign = [&](std::vector<int>& pins, const std::vector<std::vector<PinDef*>>& candidates) {
        for (size_t i = 0; i < pins.size(); i++) {
            pins[i] = -1;
            if (!fill) continue;
            for (PinDef* p : candidates[i])
                if (!taken.count(p->io)) {
                    pins[i] = p->io;
                    taken.insert(p->io);
                    break;
                }
        }
    };
    assign(rowPins, rowCandidates);
    assign(colPins, colCandidates);
}

uint32_t CKeyScanBase::PinMask(const std::vector<int>& ios)
{
    uint32_t m = 0;
    // Bit i marks that line i has a pin; lines past 31 do not fit and are dropped. Example: pins
    // {5, -1, 7} give 0b101 = 5.
    for (size_t i = 0; i < ios.size() && i < 32; i++)
        if (ios[i] >= 0) m |= 1u << i;
    return m;
}

void CKeyScanBase::SaveLines(std::string& out, const char* key, const std::vector<int>& pins,
                             const std::vector<std::vector<PinDef*>>& candidates) const
{
    out += key;
    out += "=";
    for (size_t i = 0; i < pins.size(); i++) out += str_format("%d|", candidates[i].empty() ? -1 : pins[i]);
}

std::string CKeyScanBase::Save()
{
    std::string s = CPeripheral::Save();
    save_record(s, "cfg", cfg);
    // The direction is saved only for families able to change it.
    if (colOutFunc >= 0) save_record(s, "cfg2", direction);
    SaveLines(s, "cols", colPins, colCandidates);
    s += ",";
    SaveLines(s, "rows", rowPins, rowCandidates);
    return s + ",";
}

bool CKeyScanBase::Load(const std::string& key, const std::string& value)
{
    if (key == "cfg") return load_record(cfg, value);
    // For other families "cfg2" falls through to the base Load.
    if (key == "cfg2" && colOutFunc >= 0) {
        if (!load_record(direction, value)) return false;
        // The candidate lists must follow the loaded direction; SetDirection may also force it
        // back to 0.
        SetDirection(direction);
        return true;
    }
    if (key == "cols") return LoadLines(value, colPins, colCandidates);
    if (key == "rows") return LoadLines(value, rowPins, rowCandidates);
    return CPeripheral::Load(key, value);
}

bool CKeyScanBase::LoadLines(const std::string& value, std::vector<int>& pins,
                             const std::vector<std::vector<PinDef*>>& candidates)
{
    // Items are read into a copy, so a failing item leaves pins unchanged; a line without
    // candidates accepts only -1.
    std::vector<int> read = pins;
    // A line without candidates is never used: -1.
    if (!read_list(value, pins.size(), 1, true, [&](size_t i, const std::string& item) {
            if (!candidates[i].empty()) return read_pin(item, read[i]);
            return read_int(item, read[i], -1, -1);
        }))
        return false;
    pins = read;
    return true;
}

void CKeyScanBase::Reset()
{
    CPeripheral::Reset();
    // With fill false this only sets every pin to -1.
    AutoAssignPins(false);
    cfg = KeyScanConfig{};
    cfg.fifoTriggerLevel = 16;
    cfg.fifoM = 16;
    cfg.scansN = 5;
    SetDirection(0);
}

CKeyScanBase::Registers CKeyScanBase::ComputeRegisters() const
{
    // Registers not assigned here keep their reset values, so no write is emitted for them.
    Registers r = resetRegs;
    const KeyScanConfig& c = cfg;
    // Loaded fields are not range-checked: shifts are done in 64 bits and
    // cut to the register's 32.
    auto u = [](int32_t v) { return (uint64_t)(uint32_t)v; };
    // Register 0: debounceClk from bit 30, DMA flag bit 29, debounceCounter from bit 21, mask
    // 0x1FFFFE when debouncing, run in the low bits.
    r[0] = (uint32_t)(u(c.debounceClk) << 30 | (uint64_t)(useDMA ? 1 : 0) << 29 | u(c.debounceCounter) << 21 |
                      (c.debounceEn ? 0x1FFFFEu : 0u) | c.run);
    r[1] = (uint32_t)(u(c.scanDelay) << 11 | u(c.firstReadDelay));
    r[2] = PinMask(rowPins);
    r[3] = PinMask(colPins);
    r[4] = (uint32_t)c.intFifoM | (uint32_t)c.intFull << 1 | (uint32_t)c.intEmpty << 2 | (uint32_t)c.intHalfFull << 3 |
           (uint32_t)c.intScansEnd << 6;
    // Register 8 with defaults scansN 5, trigger 16, fifoM 16: 4<<10 | 16<<5 | 16 = 0x1210.
    r[8] = (uint32_t)((u(c.scansN) - 1) << 10 | u(c.fifoTriggerLevel) << 5 | u(c.fifoM));
    return r;
}

std::string CKeyScanBase::GenSetupCode()
{
    std::string s;
    if (enableClk) {
        Registers r = ComputeRegisters();
        // Written from the last register down, at byte offset 4 x index, each with its reset value
        // in the trailing comment.
        for (int i = kRegisters - 1; i >= 0; i--)
            if (r[i] != resetRegs[i])
                append_format_line(s, "io_write(APB_KEYSCAN_BASE + 0x%08x, 0x%08x); // 0x%08x", 4 * i, r[i],
                                   resetRegs[i]);
    }
    // Rows drive and columns read in direction 0. In direction 1 the columns
    // drive through their output functions and the rows are read: a row's
    // input function is one more input line of the scanner, the one after
    // the column inputs, and is selected like them.
    for (size_t i = 0; i < rowPins.size(); i++) {
        // Lines without candidates or without a pin are skipped.
        if (rowCandidates[i].empty() || rowPins[i] < 0) continue;
        if (direction == 0)
            s += pinCodeGen->Emit_PINCTRL_SetPadMux(rowPins[i], rowOutFunc + (int)i);
        else
            s += pinCodeGen->Emit_PINCTRL_SelKeyScanColIn(rowInFunc - colInFunc + (int)i, rowPins[i]);
    }
    for (size_t i = 0; i < colPins.size(); i++) {
        if (colCandidates[i].empty() || colPins[i] < 0) continue;
        if (direction == 0)
            s += pinCodeGen->Emit_PINCTRL_SelKeyScanColIn((int)i, colPins[i]);
        else
            s += pinCodeGen->Emit_PINCTRL_SetPadMux(colPins[i], colOutFunc + (int)i);
    }
    return s + CPeripheral::GenSetupCode();
}

void CKeyScanBase::DoCollectPins(PinUseMap& uses)
{
    // Each use is labelled with the peripheral name and the line index.
    for (size_t i = 0; i < colPins.size(); i++)
        add_io_use(*this, uses, colPins[i], str_format("%s.Col[%d]", name.c_str(), (int)i), kUseInput);
    for (size_t i = 0; i < rowPins.size(); i++)
        add_io_use(*this, uses, rowPins[i], str_format("%s.Row[%d]", name.c_str(), (int)i), kUseOutput);
}
