/*
 * Builds a chip from a model's tables and reads and writes its design lines. The constructor fills
 * the pin list, pads a short table with NC pins, indexes the IO pads, registers each peripheral by
 * name and links clock gates to peripherals. Save writes one NAME=pairs line per peripheral and
 * per block that has something to save. ReadLine hands each pair of a line to the peripheral or
 * block of NAME and records what it took, refused or rewrote. Errors and warnings go to the
 * current check sink and are counted.
 */
#include "chip.h"

#include <algorithm>

#include "check_sink.h"
#include "chip_models.h"
#include "clock_nodes.h"
#include "design_values.h"
#include "peripheral.h"
#include "text_util.h"

CChip::CChip(int modelIndex, int packageCode, PinDef* pinTable, CPeripheral** peripheralList, int peripheralCount,
             ClockBlock** blockList, int blockCount, int pinTableSize)
    : modelIndex(modelIndex)
{
    // An index outside the model table gives an empty name, which then prefixes this chip's check
    // messages.
    modelName = modelIndex >= 0 && modelIndex < kModelCount ? model_names[modelIndex] : "";
    package = create_package((ChipPackage)packageCode);
    uiScale = 1.0f;
    // Both views start at 170 pixels a unit with their origin at 100, each times the UI scale.
    curScale = scalePinPeripherals = scaleClockTree = uiScale * 170;
    originPinPeripherals = originClockTree = ImVec2(uiScale * 100, uiScale * 100);
    viewFitFrom[0] = viewFitFrom[1] = scalePinPeripherals;
    ioPins.assign(package->pinCount, nullptr);
    // A negative size means the table covers the whole package; a 30-entry table on a 32-pin
    // package gives NC pins at indexes 30 and 31.
    int known = pinTableSize < 0 ? package->pinCount : std::min(pinTableSize, package->pinCount);
    missingPins_.reserve(package->pinCount - known);
    // pins keeps pointers into missingPins_, so missingPins_ must not grow after this loop.
    for (int i = known; i < package->pinCount; i++) missingPins_.push_back({"NC", kPinNc, i, -1});
    for (int i = 0; i < package->pinCount; i++) {
        PinDef* p = i < known ? &pinTable[i] : &missingPins_[i - known];
        pins.push_back(p);
        // Only IO pins whose io number is below the package pin count get an entry; other slots
        // stay null, and PinIndexOfIo reports those as -1.
        if (p->kind == kPinIo && p->io >= 0 && p->io < (int)ioPins.size()) ioPins[p->io] = p;
    }
    for (int i = 0; i < peripheralCount; i++) {
        CPeripheral* p = peripheralList[i];
        p->SetChip(this);
        peripherals.push_back(p);
        // A later peripheral with the same name replaces the earlier one in the lookup, though
        // both stay in peripherals.
        peripheralsByName[p->name] = p;
    }
    for (int i = 0; i < blockCount; i++) {
        ClockBlock* b = blockList[i];
        b->chip = this;
        blocks.push_back(b);
        // A clock gate is linked both ways to the peripheral whose name equals its label; a gate
        // with no such peripheral keeps a null peripheral.
        if (auto* gate = dynamic_cast<CClockGate*>(b)) {
            gate->peripheral = nullptr;
            if (CPeripheral* p = FindPeripheral(gate->label)) {
                gate->peripheral = p;
                p->clockGate = gate;
            }
        }
    }
}

CChip::~CChip() = default;

std::string CChip::Save()
{
    std::string text;
    text.reserve(1024);
    // Every peripheral writes a line even when its pairs are empty; a block writes one only when
    // it has something to save.
    for (CPeripheral* p : peripherals) text += p->name + "=" + p->Save() + "\n";
    for (ClockBlock* b : blocks) {
        std::string s = b->Save();
        if (!s.empty()) text += b->label + "=" + s + "\n";
    }
    return text;
}

bool LineRead::took() const
{
    // An unknown name, a stray piece, a comment or any pair not read makes the line not taken.
    if (!known || stray || !comment.empty()) return false;
    for (const Pair& p : pairs)
        if (!p.read) return false;
    return true;
}

// The value of `key` in a line's pairs as the program writes them; empty
// when they hold no pair of it.
static std::string written_value(const std::string& pairs, const std::string& key)
{
    // With the pairs "mode=2,rate=9" and the key "rate" this gives "9"; a piece "rates=1" does not
    // match, because the key must be followed by '='.
    for (const std::string& piece : split(pairs, ','))
        if (piece.size() > key.size() && piece.compare(0, key.size(), key) == 0 && piece[key.size()] == '=')
            return piece.substr(key.size() + 1);
    return {};
}

// Each pair of a line's value handed to the target, in order: a later pair
// of a key overrides an earlier one.
template <class T>
static void read_pairs(T* target, const std::string& value, LineRead& read, const TextKey& textKey = nullptr)
{
    DesignPairs d = split_design_pairs(value, textKey);
    read.stray = d.stray;
    read.comment = d.comment;
    for (DesignPairs::Pair& p : d.pairs) {
        // Called before Load so that what the call after Load returns comes from this Load only.
        take_refusal();
        LineRead::Pair r{p.key, p.value, p.written, target->Load(p.key, p.value), {}, {}};
        const std::string takes = take_refusal();
        if (!r.read) r.refused = takes;
        // What was read, as the program writes it: the same value in
        // another form reads the same.
        if (r.read) r.asRead = written_value(target->Save(), p.key);
        read.pairs.push_back(std::move(r));
    }
}

LineRead CChip::ReadLine(const std::string& line)
{
    LineRead read;
    const size_t eq = line.find('=');
    // A line without '=' returns an unknown, empty read, so Load gives false.
    if (eq == std::string::npos) return read;
    read.name = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    // A name that is both a peripheral and a block is read as the peripheral.
    if (CPeripheral* p = FindPeripheral(read.name)) {
        read.known = true;
        read_pairs(p, value, read, CPeripheral::IsTextKey);
    } else if (ClockBlock* b = FindBlock(read.name)) {
        read.known = true;
        read_pairs(b, value, read);
    }
    return read;
}

bool CChip::Load(const std::string& line) { return ReadLine(line).took(); }

bool CChip::TakesKey(const std::string& name) const { return FindPeripheral(name) || FindBlock(name); }

bool CChip::LoadBlockLine(const std::string& label, const std::string& value)
{
    ClockBlock* b = FindBlock(label);
    if (!b) return false;
    LineRead read;
    read.name = label;
    read.known = true;
    read_pairs(b, value, read);
    return read.took();
}

void CChip::ResetAll()
{
    for (CPeripheral* p : peripherals) p->Reset();
    for (ClockBlock* b : blocks) b->Reset();
}

void CChip::OpenHelpFor(CPeripheral* p)
{
    if (p) OpenHelp(p->name);
}

// The family hooks do nothing here: the code parts are empty and each check passes until a family
// overrides them.
void CChip::OpenHelp(const std::string&) {}
std::string CChip::GenSetupPrologue() { return {}; }
std::string CChip::GenSetupEpilogue() { return {}; }
std::string CChip::GenClockGates() { return {}; }
std::string CChip::GenClockSelect() { return {}; }
std::string CChip::GenPllAndHclk() { return {}; }
std::string CChip::GenDmaSelect(const std::set<int>&) { return {}; }
bool CChip::CheckClockTree() { return true; }
bool CChip::CheckDma(const std::set<int>&) { return true; }
bool CChip::CheckPins(const PinUseMap&) { return true; }
void CChip::DrawDmaRow(int) {}
void CChip::StartCodeGeneration() {}

CPeripheral* CChip::FindPeripheral(const std::string& name) const
{
    auto it = peripheralsByName.find(name);
    return it == peripheralsByName.end() ? nullptr : it->second;
}

// A linear search by exact label; the first block with a repeated label wins.
ClockBlock* CChip::FindBlock(const std::string& label) const
{
    for (ClockBlock* b : blocks)
        if (b->label == label) return b;
    return nullptr;
}

int CChip::Family() const { return family_of_model(modelIndex); }

void CChip::Error(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    ReportError(modelName, fmt, args);
    va_end(args);
}

void CChip::Warning(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    ReportWarning(modelName, fmt, args);
    va_end(args);
}

void CChip::ReportError(const std::string& source, const char* fmt, va_list args)
{
    check_sink().Line({CheckLevel::Error, source + ": ", str_vformat(fmt, args), true});
    errorCount++;
}

void CChip::ReportWarning(const std::string& source, const char* fmt, va_list args)
{
    check_sink().Line({CheckLevel::Warning, source + ": ", str_vformat(fmt, args), true});
    warningCount++;
}

void CChip::ResetView(int view)
{
    // View 1 is the clock tree; any other value resets the top view.
    float& scale = view == 1 ? scaleClockTree : scalePinPeripherals;
    ImVec2& origin = view == 1 ? originClockTree : originPinPeripherals;
    scale = uiScale * 170;
    origin = ImVec2(uiScale * 100, uiScale * 100);
    viewFitFrom[view == 1] = scale;
}

ImVec2 CChip::CanvasToScreen(ImVec2 p) const
{
    // With curScale 170, origin (100,100), the canvas at (0,0) and the point (1,2), this gives
    // (270,440).
    return ImVec2(curScale * p.x + curOrigin.x + canvasPos.x, curScale * p.y + curOrigin.y + canvasPos.y);
}

void CChip::SetCursorToCanvas(float x, float y) { ImGui::SetCursorScreenPos(CanvasToScreen(ImVec2(x, y))); }

int CChip::PinIndexOfIo(int io) const
{
    if (io < 0 || io >= (int)ioPins.size() || !ioPins[io]) return -1;
    return ioPins[io]->pinIndex;
}
