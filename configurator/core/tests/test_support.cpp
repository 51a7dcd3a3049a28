/*
 * Helpers for the core tests: building small fake chips, driving Dear ImGui without a window or
 * renderer, and reading back the text a frame drew. TestChip owns the pin table, peripheral list
 * and clock blocks that its CChip points into. HeadlessUi owns an ImGui context, and Frame, Click,
 * DrawViews and DrawEverything run whole frames in it. After a frame, drawn_glyphs decodes the
 * rendered draw data into glyphs, and text_in rebuilds readable lines from a screen rectangle.
 * Small helpers map pins, names and ranges into vectors that tests compare directly.
 */
#include "test_support.h"

#include <algorithm>
#include <map>

#include "chip_factory.h"
#include "chip_views.h"
#include "peripheral.h"
#include "text_util.h"

// Pin 0 is the supply, pin 1 the reset control, and every later pin an IO pad whose io index is
// its pin number minus 2. For 6 pins that gives IO0 to IO3 on pins 2 to 5, and fewer than 3 pins
// gives no IO pads.
std::vector<PinDef> make_pin_table(int pins)
{
    std::vector<PinDef> t;
    t.push_back({"VBAT", kPinSupply, 0, -1});
    t.push_back({"RSTB", kPinControl, 1, -1});
    for (int i = 2; i < pins; i++) t.push_back({str_format("IO%d", i - 2), kPinIo, i, i - 2});
    return t;
}

// The pointers aim into table, so they stay valid only while that vector is not resized or
// destroyed.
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
    // this->periphs and this->blocks name the members, since the parameters were moved from. The
    // chip keeps raw pointers into all three vectors, which must not grow afterwards.
    chip = std::make_unique<CChip>(model, QFN32, table.data(), this->periphs.data(), (int)this->periphs.size(),
                                   this->blocks.data(), (int)this->blocks.size());
}

HeadlessUi::HeadlessUi() : ctx_(ImGui::CreateContext())
{
    ImGuiIO& io = ImGui::GetIO();
    // No ini file is read or written, and the fixed size and time step give each frame the same
    // layout.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 720);
    io.DeltaTime = 1.0f / 60;
    unsigned char* pixels;
    int w, h;
    // Asking for the texture data builds the font atlas, which ImGui needs before NewFrame even
    // though no texture is ever uploaded.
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
    // ImGui sees a press and a release only as changes between frames, so three frames run: mouse
    // up over the position so it can be hovered, then pressed, then released to complete the
    // click. The same draw callback runs in each frame so widget ids match.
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
    // A fixed, undecorated window at the origin gives the views a known area, so screen
    // coordinates in tests stay stable.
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
        // Each peripheral editor goes into its own window titled by editorTitle, drawn in the same
        // frame between the two tabs.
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
    // Enabling every clock and editor makes each peripheral draw its full editor.
    for (CPeripheral* p : chip.peripherals) p->enableClk = p->showEditor = true;
    DrawViews(chip);
    // Validate runs in a frame of its own, inside the canvas window.
    Frame([&] { InWindow([&] { chip.Validate(); }); });
    // The boxes keep a draw list of this context, which may end before the chip.
    for (CPeripheral* p : chip.peripherals) p->drawList = nullptr;
}

std::vector<int> ios(const std::vector<PinDef*>& pins)
{
    std::vector<int> v;
    // A null pin is recorded as -1.
    for (PinDef* p : pins) v.push_back(p ? p->io : -1);
    return v;
}

std::vector<int> range(int first, int last)
{
    std::vector<int> v;
    // Both ends are included, and first greater than last gives an empty vector.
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
    // Each line of the text is loaded into a fresh chip, and the saved result is returned for
    // comparison with the input.
    for (const std::string& line : split(text, '\n')) chip->Load(line);
    return chip->Save();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<DrawnGlyph> drawn_glyphs(const ImDrawList* only)
{
    // Every glyph of the atlas by the texture corner it is drawn from.
    std::map<std::pair<float, float>, std::pair<const ImFontGlyph*, const ImFont*>> byUv;
    for (ImFont* font : ImGui::GetIO().Fonts->Fonts)
        for (const ImFontGlyph& g : font->Glyphs)
            if (g.Visible) byUv[{g.U0, g.V0}] = {&g, font};
    std::vector<DrawnGlyph> out;
    ImDrawData* data = ImGui::GetDrawData();
    // No draw data exists before the first Render, so an empty list is returned.
    if (!data) return out;
    for (int l = 0; l < data->CmdListsCount; l++) {
        const ImDrawList* list = data->CmdLists[l];
        // When only is given, every other draw list is skipped.
        if (only && list != only) continue;
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset;
            // A glyph is one quad: indices a, a+1, a+2, a, a+2, a+3 with the
            // glyph's texture corners at a and a+2.
            for (unsigned int k = 0; k + 6 <= cmd.ElemCount; k += 3) {
                // a is the first vertex of the candidate quad, with indices made absolute by
                // adding VtxOffset.
                unsigned int a = idx[k] + cmd.VtxOffset;
                // Indices that do not form the quad pattern belong to other shapes and are stepped
                // over three at a time.
                if (idx[k + 1] + cmd.VtxOffset != a + 1 || idx[k + 2] + cmd.VtxOffset != a + 2 ||
                    idx[k + 3] + cmd.VtxOffset != a || idx[k + 5] + cmd.VtxOffset != a + 3)
                    continue;
                const ImDrawVert& v0 = list->VtxBuffer[a];
                const ImDrawVert& v2 = list->VtxBuffer[a + 2];
                auto it = byUv.find({v0.uv.x, v0.uv.y});
                if (it == byUv.end()) continue;
                const ImFontGlyph& g = *it->second.first;
                // Both texture corners must match the glyph, so a shape that only shares a corner
                // with it is not taken as text.
                if (g.U1 != v2.uv.x || g.V1 != v2.uv.y) continue;
                // scale is drawn height over atlas height: a glyph with Y0 = 3 and Y1 = 13 drawn
                // 20 high has scale 2, so its size is twice FontSize and lineTop lies 6 above its
                // top edge. A glyph of zero height keeps scale 1.
                float scale = g.Y1 > g.Y0 ? (v2.pos.y - v0.pos.y) / (g.Y1 - g.Y0) : 1.0f;
                float size = it->second.second->FontSize * scale;
                const ImVec4& clip = cmd.ClipRect;
                // clipped is true when any edge of the quad lies outside the command's clip
                // rectangle.
                bool clipped = v0.pos.x < clip.x || v0.pos.y < clip.y || v2.pos.x > clip.z || v2.pos.y > clip.w;
                out.push_back({g.Codepoint, v0.pos, v2.pos, v0.pos.y - g.Y0 * scale, size, list, clipped});
                // Together with the loop's own step, this skips all six indices of the matched
                // quad.
                k += 3;
            }
        }
    }
    return out;
}

std::string text_in(const std::vector<DrawnGlyph>& glyphs, ImVec2 min, ImVec2 max)
{
    std::vector<DrawnGlyph> in;
    for (const DrawnGlyph& g : glyphs) {
        float x = (g.min.x + g.max.x) / 2, y = (g.min.y + g.max.y) / 2;
        // A glyph belongs to the box when its centre does; the box includes min and excludes max.
        if (x >= min.x && x < max.x && y >= min.y && y < max.y) in.push_back(g);
    }
    std::sort(in.begin(), in.end(), [](const DrawnGlyph& a, const DrawnGlyph& b) { return a.lineTop < b.lineTop; });
    std::vector<std::vector<DrawnGlyph>> rows;
    for (const DrawnGlyph& g : in) {
        // A glyph starts a new row when its lineTop is at least half a line below the row's first
        // glyph. With a line height of 16, tops 100 and 101 share a row and 120 starts the next.
        if (rows.empty() || g.lineTop - rows.back().front().lineTop >= g.lineHeight / 2) rows.push_back({});
        rows.back().push_back(g);
    }
    std::string text;
    for (auto& row : rows) {
        // Within a row, glyphs are ordered left to right, and rows are joined with newlines.
        std::sort(row.begin(), row.end(), [](const DrawnGlyph& a, const DrawnGlyph& b) { return a.min.x < b.min.x; });
        if (!text.empty()) text += "\n";
        // Each codepoint is cast to char, so only ASCII comes back unchanged.
        for (const DrawnGlyph& g : row) text += (char)g.c;
    }
    return text;
}
