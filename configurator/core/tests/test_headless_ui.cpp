// Editors and canvas controls driven through a Dear ImGui context that has
// no window and no renderer.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "chip_views.h"
#include "clock_nodes.h"
#include "i2c.h"
#include "pin_code_gen.h"
#include "test_support.h"
#include "ui_helpers.h"
#include "uart.h"

TEST(HeadlessUi, EditorClockCheckboxTogglesTheClock)
{
    HeadlessUi ui;
    CSimplePeripheral efuse("EFUSE", &base_pin_code_gen, nullptr, nullptr);
    TestChip tc(kBirchModel, {&efuse});
    auto draw = [&] { HeadlessUi::InWindow([&] { efuse.DoDrawEditor(); }); };
    ui.Frame(draw);
    EXPECT_FALSE(efuse.enableClk);
    // The checkbox stands at the label column (200 x UI scale) on the first row.
    ui.Click(ImVec2(200 + 6, ImGui::GetStyle().WindowPadding.y + 6), draw);
    EXPECT_TRUE(efuse.enableClk);
}

TEST(HeadlessUi, UartEditorShowsOnlyTheClockRowWhileGated)
{
    HeadlessUi ui;
    CUart uart("UART1", &base_pin_code_gen, {}, {}, {}, {}, nullptr, nullptr);
    TestChip tc(kBirchModel, {&uart});
    tc.chip->ResetAll();
    float rows = 0;
    auto draw = [&] {
        HeadlessUi::InWindow([&] {
            uart.DoDrawEditor();
            rows = ImGui::GetCursorPosY();
        });
    };
    ui.Frame(draw);
    float gated = rows;
    ui.Click(ImVec2(200 + 6, ImGui::GetStyle().WindowPadding.y + 6), draw);
    EXPECT_TRUE(uart.enableClk);
    ui.Frame(draw);
    EXPECT_GT(rows, gated);  // the four headers follow the clock row
}

TEST(HeadlessUi, MuxSwitchButtonOnTheCanvas)
{
    HeadlessUi ui;
    CClockSource a("A", 1000, 0, 0), b("B", 2000, 0, 0);
    CMux mux("MUX", {&a, &b}, 0, 1, 1);
    TestChip tc(kBirchModel, {}, {&a, &b, &mux});
    CChip& chip = *tc.chip;
    chip.curScale = 170, chip.curOrigin = ImVec2(100, 100), chip.canvasPos = ImVec2(0, 0);
    auto draw = [&] { HeadlessUi::InWindow([&] { mux.Draw(ImGui::GetWindowDrawList()); }); };
    ImVec2 button = chip.CanvasToScreen(mux.outline[1]);
    ui.Click(ImVec2(button.x + 5, button.y + 5), draw);
    EXPECT_EQ(mux.index, 1);
    ui.Click(ImVec2(button.x + 5, button.y + 5), draw);
    EXPECT_EQ(mux.index, 0);
}

TEST(HeadlessUi, GateToggleAndPllConfig)
{
    HeadlessUi ui;
    CClockSource osc("OSC", 24000000, 0, 0);
    CClockGate gate("I2C0", &osc, 1, 1);
    CPLL pll(&osc, 70, 2, 2);
    CI2C i2c("I2C0", &base_pin_code_gen, {}, {}, nullptr, nullptr, -1, 0);
    TestChip tc(kBirchModel, {&i2c}, {&osc, &gate, &pll});
    CChip& chip = *tc.chip;
    chip.curScale = 170, chip.curOrigin = ImVec2(0, 0), chip.canvasPos = ImVec2(0, 0);
    auto draw = [&] {
        HeadlessUi::InWindow([&] {
            gate.Draw(ImGui::GetWindowDrawList());
            pll.Draw(ImGui::GetWindowDrawList());
        });
    };
    ImVec2 toggle = chip.CanvasToScreen(ImVec2(gate.Left(), gate.Bottom()));
    ui.Click(ImVec2(toggle.x + 5, toggle.y + 5), draw);
    EXPECT_TRUE(i2c.enableClk);
    EXPECT_EQ(gate.GetFrequency(), 24000000);

    ImVec2 config = chip.CanvasToScreen(ImVec2(pll.Left(), pll.Bottom()));
    ui.Click(ImVec2(config.x + 5, config.y + 5), draw);
    EXPECT_TRUE(pll.editorOpen);
    ui.Frame(draw);
    EXPECT_NE(ImGui::FindWindowByName("Edit - PLL"), nullptr);
}

TEST(HeadlessUi, ClampedFieldAndFonts)
{
    HeadlessUi ui;
    int v = 0;
    bool changed = false;
    float base = 0, pushed = 0, after = 0;
    ui.Frame([&] {
        HeadlessUi::InWindow([&] {
            changed = input_int_clamped("##v", &v, 1, 63);
            base = ImGui::GetFontSize();
            {
                FontSizeScope big(32);
                pushed = ImGui::GetFontSize();
                FontSizeScope keep(0);
                EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 32);
            }
            after = ImGui::GetFontSize();
        });
    });
    EXPECT_TRUE(changed);
    EXPECT_EQ(v, 1);
    EXPECT_FLOAT_EQ(pushed, 32);
    EXPECT_FLOAT_EQ(after, base);
}

// Fields and combo boxes are never narrower than what they show, however
// little room the item width leaves them, and a field's label after it ends
// where the item width ends.
TEST(HeadlessUi, ControlsShowTheirValuesWhole)
{
    HeadlessUi ui;
    int delay = 65535, choice = 0, io = 3, n = 5;
    std::vector<PinDef> table = make_pin_table();
    std::vector<PinDef*> pins = {&table[5]};  // IO3
    const char* const labels[] = {"Row as output, column as input", "Row as input"};
    float labelRight = 0, end = 0;
    ui.Frame([&] {
        HeadlessUi::InWindow([&] {
            ImGui::PushItemWidth(20);
            input_int_clamped("##delay", &delay, 0, 65535);
            index_combo("##choice", &choice, labels, 2);
            pin_combo("##pin", &io, pins);
            ImGui::PopItemWidth();
            ImGui::PushItemWidth(-10);
            input_int_clamped("(cycles)##n", &n, 0, 9);
            labelRight = ImGui::GetItemRectMax().x;
            end = ImGui::GetContentRegionMaxAbs().x - 10;
            ImGui::PopItemWidth();
        });
    });
    std::string whole;
    for (const DrawnGlyph& g : drawn_glyphs())
        if (!g.clipped) whole += (char)g.c;
    EXPECT_NE(whole.find("65535"), std::string::npos) << whole;
    EXPECT_NE(whole.find("Rowasoutput,columnasinput"), std::string::npos) << whole;
    EXPECT_NE(whole.find("IO3"), std::string::npos) << whole;
    EXPECT_NE(whole.find("(cycles)"), std::string::npos) << whole;
    EXPECT_LE(labelRight, end + 0.5f);
}

// Opens the combo drawn at the top of the canvas and clicks a row of its list.
static void pick_row(HeadlessUi& ui, int row, const std::function<void()>& draw)
{
    ui.Click(ImVec2(20, ImGui::GetStyle().WindowPadding.y + 6), draw);
    ui.Frame(draw);  // the list is placed after its first frame
    ImGuiWindow* popup = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active) popup = w;
    ASSERT_NE(popup, nullptr);
    float step = ImGui::GetTextLineHeightWithSpacing();
    ui.Click(ImVec2(popup->Pos.x + 12, popup->Pos.y + popup->WindowPadding.y + (row + 0.5f) * step), draw);
}

TEST(HeadlessUi, PinComboSkipsEmptyEntries)
{
    // A pin list with a gap where the package has no pad, as the antenna
    // lists of the small packages hold.
    HeadlessUi ui;
    std::vector<PinDef> table = make_pin_table();
    std::vector<PinDef*> pins = {&table[5], nullptr, &table[9]};  // IO3, none, IO7
    int io = 7;
    auto draw = [&] { HeadlessUi::InWindow([&] { pin_combo("##pin", &io, pins); }); };
    // Rows: "(None)", IO3, IO7.
    pick_row(ui, 1, draw);
    EXPECT_EQ(io, 3);
    pick_row(ui, 2, draw);
    EXPECT_EQ(io, 7);
    pick_row(ui, 0, draw);
    EXPECT_EQ(io, -1);
}

TEST(HeadlessUi, IndexComboReportsOnlyAnotherPick)
{
    HeadlessUi ui;
    const char* const labels[] = {"first", "second", "third"};
    int value = 1, changes = 0;
    auto draw = [&] { HeadlessUi::InWindow([&] { changes += index_combo("##index", &value, labels, 3); }); };
    pick_row(ui, 1, draw);  // the entry already chosen
    EXPECT_EQ(value, 1);
    EXPECT_EQ(changes, 0);
    pick_row(ui, 2, draw);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(changes, 1);
}

TEST(HeadlessUi, HoverDelayAndNamedKeys)
{
    HeadlessUi ui;
    std::vector<bool> shown;
    auto draw = [&] {
        HeadlessUi::InWindow([&] {
            ImGui::Button("target", ImVec2(100, 40));
            shown.push_back(item_hovered_delayed(0.1f));
        });
    };
    ImGui::GetIO().MousePos = ImVec2(30, 20);
    for (int i = 0; i < 12; i++) ui.Frame(draw);
    EXPECT_FALSE(shown[1]);
    EXPECT_TRUE(shown.back());

    ImGui::GetIO().KeysDown[83] = true;
    EXPECT_TRUE(named_key_down(NamedKey::S));
    EXPECT_FALSE(named_key_down(NamedKey::LeftCtrl));
}

TEST(HeadlessUi, FilterListsMatchesAndCentresTheFirstGate)
{
    HeadlessUi ui;
    CClockSource osc("OSC", 24000000, 0, 0);
    CClockGate g0("UART0", &osc, 2, 1), g1("UART1", &osc, 2, 2);
    CUart u0("UART0", &base_pin_code_gen, {}, {}, {}, {}, nullptr, nullptr);
    CUart u1("UART1", &base_pin_code_gen, {}, {}, {}, {}, nullptr, nullptr);
    CI2C i2c("I2C0", &base_pin_code_gen, {}, {}, nullptr, nullptr, -1, 0);
    TestChip tc(kBirchModel, {&i2c, &u0, &u1}, {&osc, &g0, &g1});
    CChip& chip = *tc.chip;
    chip.uiScale = 1;
    chip.ResetView(1);
    ImVec2 half, gateInput;
    auto draw = [&] {
        HeadlessUi::InWindow([&] {
            draw_clock_tree_tab(chip);
            ImVec2 m = ImGui::GetWindowContentRegionMax();
            half = ImVec2(m.x / 2, m.y / 2);
            gateInput = g0.GetInputScreenPos(0);
        });
    };
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Backspace] = 8;
    ImVec2 pad = ImGui::GetStyle().WindowPadding;
    ui.Click(ImVec2(pad.x + 20, pad.y + 5), draw);
    io.AddInputCharactersUTF8("i2c");
    ui.Frame(draw);
    ui.Frame(draw);
    // The only match has no clock gate: the view stays.
    EXPECT_FLOAT_EQ(chip.originClockTree.x, 100);
    EXPECT_FLOAT_EQ(chip.originClockTree.y, 100);
    for (int i = 0; i < 3; i++) {
        io.KeysDown[8] = true;
        ui.Frame(draw);
        io.KeysDown[8] = false;
        ui.Frame(draw);
    }
    io.AddInputCharactersUTF8("uart");
    ui.Frame(draw);
    ui.Frame(draw);
    // UART0, the first match, has its gate input in the middle of the canvas.
    EXPECT_NEAR(gateInput.x, half.x, 0.5f);
    EXPECT_NEAR(gateInput.y, half.y, 0.5f);
    ImVec2 centred = chip.originClockTree;
    for (int i = 0; i < 4; i++) {
        io.KeysDown[8] = true;
        ui.Frame(draw);
        io.KeysDown[8] = false;
        ui.Frame(draw);
    }
    // Clearing the filter leaves the view where it is.
    EXPECT_FLOAT_EQ(chip.originClockTree.x, centred.x);
    EXPECT_FLOAT_EQ(chip.originClockTree.y, centred.y);
}

TEST(HeadlessUi, BoxMenuConfigureOpensTheEditor)
{
    HeadlessUi ui;
    CSimplePeripheral efuse("EFUSE", &base_pin_code_gen, "SYSCTRL_ITEM_APB_EFUSE", nullptr);
    TestChip tc(kBirchModel, {&efuse});
    CChip& chip = *tc.chip;
    chip.uiScale = 1;
    chip.ResetView(0);
    auto draw = [&] { HeadlessUi::InWindow([&] { draw_top_view_tab(chip); }); };
    ui.Frame(draw);
    ImVec2 box = efuse.boxPos;
    // The menu bar of the box carries the peripheral's name as its menu;
    // "Configure..." is its first item.
    ui.Click(ImVec2(box.x + 15, box.y + 8), draw);
    ImGuiWindow* menu = ImGui::FindWindowByName("##Menu_00");
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->Active);
    ImVec2 first(menu->Pos.x + 20, menu->Pos.y + ImGui::GetStyle().WindowPadding.y + ImGui::GetTextLineHeight() / 2);
    ui.Click(first, draw);
    EXPECT_TRUE(efuse.showEditor);
}

// A pin's users in a room of some width and lines (each character 1 wide):
// as many names a line as fit, and when they are more than the room holds,
// the first of them and how many more there are; a name wider than the room
// is counted, never drawn past it, and so is the count itself.
TEST(PinUserLines, ShowWhatFitsAndHowManyMore)
{
    std::vector<PinUse> users;
    for (const char* l : {"SPI0.CLK", "SPI0.Hold", "UART0.CTS", "GPIO1", "RF.RxEn"}) users.push_back({l, kUseInput});
    using Lines = std::vector<std::string>;
    struct Case {
        float width;
        int capacity;
        Lines lines;
    };
    const Case cases[] = {
        {50, 1, {"SPI0.CLK, SPI0.Hold, UART0.CTS, GPIO1, RF.RxEn"}},
        {21, 3, {"SPI0.CLK, SPI0.Hold,", "UART0.CTS, GPIO1,", "RF.RxEn"}},
        // The last line gives up names until how many more there are fits.
        {21, 2, {"SPI0.CLK, SPI0.Hold,", "UART0.CTS, +2 more"}},
        {21, 1, {"SPI0.CLK, +4 more"}},
        {12, 3, {"SPI0.CLK,", "SPI0.Hold,", "+3 more"}},
        // One line without room for a name beside the count.
        {12, 1, {"5 users"}},
        {50, 0, {}},
        // "SPI0.Hold," is wider than the room: it and the names after it are
        // counted, on a line of their own while the room has one.
        {9, 3, {"SPI0.CLK,", "+4 more"}},
        {9, 1, {"5 users"}},
        // No name fits: the count alone, or nothing when it does not fit.
        {7, 3, {"5 users"}},
        {6, 3, {}},
    };
    auto measure = [](const std::string& s) { return (float)s.size(); };
    for (const Case& c : cases)
        EXPECT_EQ(pin_user_lines(users, c.width, c.capacity, measure), c.lines) << c.width << " x " << c.capacity;
    EXPECT_EQ(pin_user_lines({users[0]}, 8, 1, measure), Lines{"SPI0.CLK"});
    EXPECT_EQ(pin_user_lines({users[0]}, 7, 1, measure), Lines{"1 user"});
    EXPECT_EQ(pin_user_lines({users[0]}, 5, 2, measure), Lines{});
    EXPECT_EQ(pin_user_lines({}, 10, 3, measure), Lines{});
}
