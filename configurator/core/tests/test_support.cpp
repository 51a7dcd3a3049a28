#include "test_support.h"

#include "chip_factory.h"
#include "chip_views.h"
#include "peripheral.h"
#include "text_util.h"

std::vector<PinDef> make_pin_table(int pins)
{
    std::vector<PinDef> t;
    t.push_back({"VBAT", kPinSupply, 0, -1});
    t.push_back({"RSTB", kPinControl, 1, -1});
    for (int i = 2; i < pins; i++) t.push_back({str_format("IO%d", i - 2), kPinIo, i, i - 2});
    return t;
}

std::vector<PinDef*> io_pads(std::vector<PinDef>& table)
{
    std::vector<PinDef*> r;
    for (PinDef& p : table)
        if (p.kind == kPinIo) r.push_back(&p);
    return r;
}

TestChip::TestChip(int model, std::vector<CPeripheral*> periphs, std::vector<ClockBlock*> blocks)
    : table(make_pin_table()), periphs(std::move(periphs)), blocks(std::move(blocks))
{
    chip = std::make_unique<CChip>(model, QFN32, table.data(), this->periphs.data(), (int)this->periphs.size(),
                                   this->blocks.data(), (int)this->blocks.size());
}

HeadlessUi::HeadlessUi() : ctx_(ImGui::CreateContext())
{
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 720);
    io.DeltaTime = 1.0f / 60;
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
}

HeadlessUi::~HeadlessUi() { ImGui::DestroyContext(ctx_); }

void HeadlessUi::Frame(const std::function<void()>& draw)
{
    ImGui::NewFrame();
    draw();
    ImGui::Render();
}

void HeadlessUi::Click(ImVec2 pos, const std::function<void()>& draw)
{
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pos;
    io.MouseDown[0] = false;
    Frame(draw);
    io.MouseDown[0] = true;
    Frame(draw);
    io.MouseDown[0] = false;
    Frame(draw);
}

void HeadlessUi::InWindow(const std::function<void()>& draw)
{
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1200, 700));
    ImGui::Begin("canvas", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar);
    draw();
    ImGui::End();
}

void HeadlessUi::DrawViews(CChip& chip)
{
    Frame([&] {
        InWindow([&] { draw_top_view_tab(chip); });
        for (CPeripheral* p : chip.peripherals) {
            ImGui::Begin(p->editorTitle.c_str());
            p->DoDrawEditor();
            ImGui::End();
        }
        InWindow([&] { draw_clock_tree_tab(chip); });
    });
}

void HeadlessUi::DrawEverything(CChip& chip)
{
    for (CPeripheral* p : chip.peripherals) p->enableClk = p->showEditor = true;
    DrawViews(chip);
    Frame([&] { InWindow([&] { chip.Validate(); }); });
    // The boxes keep a draw list of this context, which may end before the chip.
    for (CPeripheral* p : chip.peripherals) p->drawList = nullptr;
}

std::vector<int> ios(const std::vector<PinDef*>& pins)
{
    std::vector<int> v;
    for (PinDef* p : pins) v.push_back(p ? p->io : -1);
    return v;
}

std::vector<int> range(int first, int last)
{
    std::vector<int> v;
    for (int i = first; i <= last; i++) v.push_back(i);
    return v;
}

std::vector<std::string> names(const CChip& chip)
{
    std::vector<std::string> v;
    for (CPeripheral* p : chip.peripherals) v.push_back(p->name);
    return v;
}

std::string round_trip(int model, const std::string& text)
{
    std::unique_ptr<CChip> chip = create_chip(model);
    for (const std::string& line : split(text, '\n')) chip->Load(line);
    return chip->Save();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
