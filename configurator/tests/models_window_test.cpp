// Pinloom's window as a new user first sees it: the program's own frame at
// the default window size (1280 x 720) with the program's font, in a Dear
// ImGui context without a window, for the models of the three families. What
// is checked is what the frame drew: the glyphs of its text and the rows of
// its editors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <imgui_internal.h>

#include "alder_family.h"
#include "app.h"
#include "app_messages.h"
#include "app_state.h"
#include "birch_family.h"
#include "cedar_family.h"
#include "chip_views.h"
#include "clock_nodes.h"
#include "package.h"
#include "peripheral.h"
#include "pwm.h"
#include "test_support.h"
#include "text_util.h"
#include "ui_helpers.h"

namespace fs = std::filesystem;

namespace {

struct Families : ::testing::Environment {
    void SetUp() override
    {
        register_alder_family();
        register_birch_family();
        register_cedar_family();
    }
};
const auto* const families = ::testing::AddGlobalTestEnvironment(new Families);

std::string without_blanks(std::string s)
{
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}

// Characters counted by code.
using Counts = std::map<unsigned int, int>;

// The characters a window drew whole in the last frame: neither hidden in
// part by its clipping rectangle nor cut by the text drawing itself.
Counts whole_characters(const ImGuiWindow* window)
{
    Counts counts;
    for (const DrawnGlyph& g : drawn_glyphs(window->DrawList))
        if (!g.clipped) counts[g.c]++;
    return counts;
}

// The characters that `all` has more of than `shown`, each as often.
std::string missing(const Counts& all, const Counts& shown)
{
    std::string text;
    for (const auto& [c, n] : all) {
        auto it = shown.find(c);
        for (int k = it == shown.end() ? 0 : it->second; k < n; k++) text += (char)c;
    }
    return text;
}

// The text of a whole-program test design, "<file>_design.ini".
std::string test_design(const std::string& file)
{
    std::ifstream in(std::string(PINLOOM_MODELS_TEST_DATA) + "/" + file + "_design.ini");
    std::stringstream design;
    design << in.rdbuf();
    return design.str();
}

// BirchK with UART0/1, SPI0/1, I2C0/1, IR, SWD, Antenna, GPIO and Misc all
// on IO1.
const char* const kManyUsersOnIo1 =
    "[Pinloom][BirchK]\n"
    "UART0=enableClk=1,pinRx=1,pinTx=1,pinCts=1,pinRts=1,useCts=1,useRts=1,rxEn=1,txEn=1,\n"
    "UART1=enableClk=1,pinRx=1,pinTx=1,pinCts=1,pinRts=1,useCts=1,useRts=1,rxEn=1,txEn=1,\n"
    "SPI0=enableClk=1,pinClk=1,pinMISO=1,pinMOSI=1,pinCSn=1,pinWP=1,pinHold=1,\n"
    "SPI1=enableClk=1,pinClk=1,pinMISO=1,pinMOSI=1,pinCSn=1,pinWP=1,pinHold=1,\n"
    "I2C0=enableClk=1,pinSCL=1,pinSDA=1,\n"
    "I2C1=enableClk=1,pinSCL=1,pinSDA=1,\n"
    "IR=enableClk=1,mode=2,pinWakup=1,pinDI=1,pinDO=1,\n"
    "SWD=pin_dio=1,pin_clk=1,\n"
    "Antenna=pins=1|1|1|1|1|1|1|1\n"
    "GPIO0=enableClk=1,1=1|1|0|0|0|0,\n"
    "Misc=rf_rx_en=1,rf_tx_en=1,enClkOutput=1,clkOutputPin=1,\n";

// The labels of a pin's users as drawn (blanks draw no glyph).
std::vector<std::string> drawn_labels(const std::vector<PinUse>& users)
{
    std::vector<std::string> labels;
    for (const PinUse& u : users) labels.push_back(without_blanks(u.label));
    return labels;
}

// The rows of a text, "\n" between them.
std::vector<std::string> rows_of(const std::string& text)
{
    std::vector<std::string> rows;
    std::stringstream in(text);
    for (std::string row; std::getline(in, row);) rows.push_back(row);
    return rows;
}

// Rows that hold a list of names joined with ",": whether every row ends
// between two names (with its ","), and whether together they read `all`.
::testing::AssertionResult broken_between_names(const std::vector<std::string>& rows, const std::string& all)
{
    std::string joined;
    for (size_t k = 0; k < rows.size(); k++) {
        if (k + 1 < rows.size() && (rows[k].empty() || rows[k].back() != ','))
            return ::testing::AssertionFailure() << "row " << k << " ends inside a name: " << rows[k];
        joined += rows[k];
    }
    if (joined != all) return ::testing::AssertionFailure() << "reads " << joined << ", not " << all;
    return ::testing::AssertionSuccess();
}

// Rows that show a pin's users (as drawn, without blanks): whether every row
// ends between two names, and together they read the first `shown` of the
// labels, then how many more there are ("+N more"), or only how many there
// are ("N users").
::testing::AssertionResult reads_users(const std::vector<std::string>& rows, const std::vector<std::string>& labels,
                                       size_t& shown)
{
    std::string text;
    for (size_t k = 0; k < rows.size(); k++) {
        if (k + 1 < rows.size() && (rows[k].empty() || rows[k].back() != ','))
            return ::testing::AssertionFailure() << "row " << k << " ends inside a name: " << rows[k];
        text += rows[k];
    }
    size_t n = labels.size();
    std::string names;
    for (shown = 0; shown <= n; shown++) {
        if (shown > 0) names += (shown > 1 ? "," : "") + labels[shown - 1];
        std::string more = "+" + std::to_string(n - shown) + "more";
        if (shown == n ? text == names : text == (shown ? names + "," + more : more))
            return ::testing::AssertionSuccess();
    }
    if (rows.size() == 1 && text == (n == 1 ? "1user" : std::to_string(n) + "users")) {
        shown = 0;
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "reads " << text;
}

// The index of the first row that starts with `start`, rows.size() when none.
size_t row_starting(const std::vector<std::string>& rows, const std::string& start, size_t from = 0)
{
    for (size_t k = from; k < rows.size(); k++)
        if (rows[k].rfind(start, 0) == 0) return k;
    return rows.size();
}

// The program started with a family key and a design, drawing frames.
class Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_app_state();
        error_window() = {};
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(test.begin(), test.end(), '/', '-');
        dir = fs::temp_directory_path() / ("pinloom-window-" + std::to_string(getpid()) + "-" + test);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        set_editor_row_observer(nullptr);
        open_editor_sections(false);
        reset_app_state();
        fs::remove_all(dir);
    }
    // Starts with the program's fonts alone in the atlas; the design is read
    // by the first frame. The validation window stays closed unless asked.
    CChip& Start(const char* key, const std::string& designText, bool validation = false)
    {
        std::string design = (dir / "design.ini").string();
        std::ofstream(design) << designText;
        std::string args[] = {"pinloom", key, design};
        char* argv[] = {args[0].data(), args[1].data(), args[2].data()};
        ImGuiIO& io = ImGui::GetIO();
        io.Fonts->Clear();
        EXPECT_TRUE(init_app(3, argv));
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        app().show_validation = validation;
        Run();
        EXPECT_TRUE(app().current_chip);
        // Peripherals and clock nodes are program-wide: no editor of an
        // earlier test stays open.
        for (CPeripheral* p : app().current_chip->peripherals) p->showEditor = false;
        for (ClockBlock* b : app().current_chip->blocks)
            if (auto* pll = dynamic_cast<CPLL*>(b)) pll->editorOpen = false;
        Run();
        return *app().current_chip;
    }
    void Run()
    {
        ui.Frame([] { draw_main_frame(); });
    }
    // The glyphs that "Show this on top view" adds to the main window.
    std::vector<DrawnGlyph> PinUserGlyphs()
    {
        CChip& chip = *app().current_chip;
        ImGuiWindow* main = ImGui::FindWindowByName("Main");
        EXPECT_TRUE(main);
        if (!main) return {};
        chip.showPinUsage = false;
        Run();
        std::set<std::tuple<unsigned, float, float>> without;
        for (const DrawnGlyph& g : drawn_glyphs(main->DrawList)) without.insert({g.c, g.min.x, g.min.y});
        chip.showPinUsage = true;
        Run();
        std::vector<DrawnGlyph> added;
        for (const DrawnGlyph& g : drawn_glyphs(main->DrawList))
            if (!without.count({g.c, g.min.x, g.min.y})) added.push_back(g);
        return added;
    }
    // Clicks the middle of the first drawn text that reads `shown` (blanks
    // draw no glyph).
    void ClickText(const std::string& shown)
    {
        std::string text = without_blanks(shown);
        std::vector<DrawnGlyph> g = drawn_glyphs();
        for (size_t i = 0; i + text.size() <= g.size(); i++) {
            bool same = true;
            for (size_t k = 0; k < text.size() && same; k++) same = g[i + k].c == (unsigned char)text[k];
            if (!same) continue;
            ImVec2 a = g[i].min, b = g[i + text.size() - 1].max;
            ui.Click(ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2), [] { draw_main_frame(); });
            return;
        }
        std::string all;
        for (const DrawnGlyph& x : g) all += (char)x.c;
        ADD_FAILURE() << "no text " << shown << " in " << all;
    }
    // The windows whose text is cut at the width the program gave them, with
    // what is cut: each window is made as tall as all its content (keeping
    // the room of the vertical scrollbar it had), and the characters that it
    // draws whole are compared with those it draws when its content has all
    // the room it wants. Content that reaches past the right edge without
    // text (a checkbox) is told too.
    std::map<std::string, std::string> CutTexts(const std::vector<std::string>& titles)
    {
        ImGuiIO& io = ImGui::GetIO();
        io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        std::map<std::string, float> widths;
        for (const std::string& title : titles) {
            ImGuiWindow* w = ImGui::FindWindowByName(title.c_str());
            if (!w) {
                ADD_FAILURE() << "no window " << title;
                continue;
            }
            widths[title] = w->SizeFull.x - (w->ScrollbarY ? ImGui::GetStyle().ScrollbarSize : 0);
        }
        const float tall = 30000;
        io.DisplaySize = ImVec2(5000, tall + 1000);
        std::map<std::string, Counts> shown;
        std::map<std::string, std::string> cut;
        for (float wide : {0.0f, 4000.0f}) {
            for (const auto& [title, width] : widths) {
                ImGui::SetWindowPos(title.c_str(), ImVec2(0, 0));
                ImGui::SetWindowSize(title.c_str(), ImVec2(wide > 0 ? wide : width, tall));
            }
            Run();
            Run();
            for (const auto& [title, width] : widths) {
                ImGuiWindow* w = ImGui::FindWindowByName(title.c_str());
                EXPECT_FALSE(w->ScrollbarY) << title << ": taller than " << tall;
                Counts counts = whole_characters(w);
                if (wide == 0) {
                    shown[title] = counts;
                    float over = w->DC.CursorMaxPos.x - w->ContentRegionRect.Max.x;
                    if (over > 0.5f) cut[title] = str_format("runs %.0f pixels past the edge; ", over);
                    continue;
                }
                std::string lost = missing(counts, shown[title]);
                if (!lost.empty()) cut[title] += "cut or hidden: " + lost;
            }
        }
        io.DisplaySize = ImVec2(1280, 720);
        return cut;
    }
    fs::path dir;
    HeadlessUi ui;
};

struct Model {
    const char* name;
    const char* key;
};
void PrintTo(const Model& m, std::ostream* os) { *os << m.name; }

class DefaultTopView : public Window, public ::testing::WithParamInterface<Model> {};

// The default view shows the whole package with its pins below the tab bar,
// and every pin's name stands on one line inside its pin.
TEST_P(DefaultTopView, ShowsTheWholePackageWithEveryPinNameInsideItsPin)
{
    CChip& chip = Start(GetParam().key, std::string("[Pinloom][") + GetParam().name + "]\n");
    Run();
    std::vector<DrawnGlyph> glyphs = drawn_glyphs();
    const float tabsBottom = 2 * ImGui::GetFrameHeight();
    for (int i = 0; i < chip.package->pinCount; i++) {
        PackRect r = chip.package->GetPinRect(i);
        ImVec2 a = chip.CanvasToScreen(ImVec2(r.x0, r.y0)), b = chip.CanvasToScreen(ImVec2(r.x1, r.y1));
        EXPECT_GE(a.x, 0) << i;
        EXPECT_GE(a.y, tabsBottom) << i;
        EXPECT_LE(b.x, 1280) << i;
        EXPECT_LE(b.y, 720) << i;
        EXPECT_EQ(text_in(glyphs, a, b), without_blanks(chip.pins[i]->name)) << i;
    }
    ImVec2 size = chip.package->GetSize();
    ImVec2 a = chip.CanvasToScreen(ImVec2(0, 0)), b = chip.CanvasToScreen(size);
    EXPECT_GE(a.x, 0);
    EXPECT_GE(a.y, tabsBottom);
    EXPECT_LE(b.x, 1280);
    EXPECT_LE(b.y, 720);
    // A fit for this window, which the design keeps.
    EXPECT_FALSE(chip.topViewFitTooSmall) << chip.scalePinPeripherals;
}

// The fifteen models with a key that opens each.
const auto kAllModels = ::testing::Values(
    Model{"AlderK", "aldere"}, Model{"AlderL", "aldere"}, Model{"AlderM", "aldere"}, Model{"AlderN", "aldere"},
    Model{"AlderP", "alderf"}, Model{"AlderQ", "alderf"}, Model{"BirchK", "birche"}, Model{"BirchL", "birche"},
    Model{"BirchM", "birche"}, Model{"BirchN", "birche"}, Model{"BirchP", "birche"}, Model{"CedarL", "cedare"},
    Model{"CedarM", "cedare"}, Model{"CedarN", "cedare"}, Model{"CedarK", "cedare"});

INSTANTIATE_TEST_SUITE_P(Models, DefaultTopView, kAllModels,
                         [](const auto& info) { return std::string(info.param.name); });

// With "Show this on top view", the users of a pin stand beside it, as many
// a line as fit; no user's label is broken.
TEST_F(Window, PinUsersAreNeverBrokenInsideALabel)
{
    CChip& chip = Start("birche", test_design("birchp"), true);
    PinUseMap uses = chip.pinUses;
    ASSERT_GT(uses.size(), 20u);
    // Without the design check the labels stay those of its last run.
    app().show_validation = false;
    chip.viewFitFrom[0] = 0;  // the test moves the view, as a user would
    for (const auto& [pin, users] : uses) {
        // This pin's users alone, in the middle of the window.
        chip.pinUses = {{pin, users}};
        PackRect l = chip.package->GetPinLabelRect(pin, 2.0f);
        float s = chip.scalePinPeripherals;
        chip.originPinPeripherals = ImVec2(640 - (l.x0 + l.x1) / 2 * s, 400 - (l.y0 + l.y1) / 2 * s);
        std::vector<std::string> rows = rows_of(text_in(PinUserGlyphs(), ImVec2(0, 0), ImVec2(1280, 720)));
        size_t shown = 0;
        EXPECT_TRUE(reads_users(rows, drawn_labels(users), shown)) << "pin " << pin;
        EXPECT_EQ(shown, users.size()) << "pin " << pin;
    }
}

// Above and below the package, the label of a pin's one user is written at
// the view's text size when it fits the distance to the pin's neighbours
// (a pin alone is narrower than most labels).
TEST_F(Window, UsersAboveAndBelowThePackageTakeTheRoomBetweenPins)
{
    CChip& chip = Start("birche", test_design("birchp"), true);
    PinUseMap uses = chip.pinUses;
    chip.showPinUsage = true;
    app().show_validation = false;
    const float s = chip.scalePinPeripherals, pitch = dynamic_cast<CPackQFN&>(*chip.package).pitch * s;
    int full = 0;
    chip.viewFitFrom[0] = 0;  // the test moves the view, as a user would
    for (const auto& [pin, users] : uses) {
        if (chip.package->GetPinSide(pin) % 2 == 0 || users.size() != 1) continue;
        chip.pinUses = {{pin, users}};
        PackRect l = chip.package->GetPinLabelRect(pin, 2.0f);
        chip.originPinPeripherals = ImVec2(640 - (l.x0 + l.x1) / 2 * s, 400 - (l.y0 + l.y1) / 2 * s);
        float size = 0, width = 0;
        ui.Frame([&] {
            size = layout_text_size(16 * s / 170);
            FontSizeScope font(size);
            width = ImGui::CalcTextSize(users[0].label.c_str()).x;
            draw_main_frame();
        });
        // Drawn with one pixel clear on either side.
        if (width > pitch - 2) continue;
        ImVec2 a = chip.CanvasToScreen(ImVec2(l.x0, l.y0)), b = chip.CanvasToScreen(ImVec2(l.x1, l.y1));
        int glyphs = 0;
        for (const DrawnGlyph& g : drawn_glyphs()) {
            ImVec2 c((g.min.x + g.max.x) / 2, (g.min.y + g.max.y) / 2);
            if (c.x < a.x - pitch || c.x > b.x + pitch || c.y < a.y || c.y > b.y) continue;
            EXPECT_NEAR(g.lineHeight, size, size * 0.01f) << "pin " << pin << ": " << users[0].label;
            glyphs++;
        }
        EXPECT_EQ(glyphs, (int)without_blanks(users[0].label).size()) << "pin " << pin;
        full++;
    }
    EXPECT_GT(full, 3);
}

// A pin with many users, on each side of the package, in the default view
// and with the pin in the middle of the window: the list stands beside the
// pin on its outer side, whole inside the view, over neither the pin nor
// the package, at the view's text size; when it does not fit, it shows the
// first users and how many more there are.
TEST_F(Window, ManyUsersOfOnePinStayBesideItAndSayHowManyMore)
{
    CChip& chip = Start("birche", kManyUsersOnIo1, true);
    auto pinNamed = [&](const std::string& name) {
        for (PinDef* p : chip.pins)
            if (p->name == name) return p->pinIndex;
        ADD_FAILURE() << "no pin " << name;
        return 0;
    };
    const std::vector<PinUse> users = chip.pinUses[pinNamed("IO1")];
    ASSERT_GT(users.size(), 30u);
    app().show_validation = false;
    const ImVec2 defaultOrigin = chip.originPinPeripherals;
    const float s = chip.scalePinPeripherals;
    chip.viewFitFrom[0] = 0;  // the test moves the view, as a user would
    float size = 0;
    ui.Frame([&] {
        size = layout_text_size(16 * s / 170);
        draw_main_frame();
    });
    // Pins on the top, bottom, right and left sides.
    int cut = 0;
    for (const char* name : {"IO1", "IO11", "IO3", "IO0"}) {
        int pin = pinNamed(name);
        int side = chip.package->GetPinSide(pin);
        ImVec2 pos = chip.package->GetPinPos(pin);
        for (bool middle : {false, true}) {
            std::string where = std::string(name) + (middle ? " in the middle" : " in the default view");
            chip.originPinPeripherals = middle ? ImVec2(640 - pos.x * s, 380 - pos.y * s) : defaultOrigin;
            chip.pinUses = {{pin, users}};
            std::vector<DrawnGlyph> added = PinUserGlyphs();
            ASSERT_FALSE(added.empty()) << where;
            PackRect r = chip.package->GetPinRect(pin);
            ImVec2 a = chip.CanvasToScreen(ImVec2(r.x0, r.y0)), b = chip.CanvasToScreen(ImVec2(r.x1, r.y1));
            for (const DrawnGlyph& g : added) {
                EXPECT_FALSE(g.clipped) << where << ": " << (char)g.c << " is cut by the view's edge";
                bool beside = side == 3   ? g.max.y <= a.y
                              : side == 1 ? g.min.y >= b.y
                              : side == 2 ? g.min.x >= b.x
                                          : g.max.x <= a.x;
                EXPECT_TRUE(beside) << where << ": " << (char)g.c << " at " << g.min.x << "," << g.min.y;
                EXPECT_NEAR(g.lineHeight, size, size * 0.01f) << where << ": " << (char)g.c;
            }
            std::vector<std::string> rows = rows_of(text_in(added, ImVec2(0, 0), ImVec2(1280, 720)));
            size_t shown = 0;
            EXPECT_TRUE(reads_users(rows, drawn_labels(users), shown)) << where;
            // Some of them in the one line of the default view above and
            // below the package, more in the middle of the window.
            EXPECT_GT(shown, middle ? 10u : 3u) << where;
            if (shown < users.size()) cut++;
        }
    }
    // The top and bottom pins of the default view have room for one line.
    EXPECT_GE(cut, 2);
    // A pin above the view, left of the package or below it, shows no users
    // beside another or at the view's top.
    for (const char* name : {"IO0", "IO11"}) {
        chip.pinUses = {{pinNamed(name), users}};
        chip.originPinPeripherals = ImVec2(defaultOrigin.x, -100 - chip.package->GetPinPos(pinNamed(name)).y * s);
        EXPECT_TRUE(PinUserGlyphs().empty()) << name;
    }
}

// Pins beside each other with users each: every list keeps to its own
// room, over no other list and no pin.
TEST_F(Window, UsersOfNeighbouringPinsKeepApart)
{
    CChip& chip = Start("birche", kManyUsersOnIo1, true);
    std::map<std::string, int> pin;
    for (PinDef* p : chip.pins) pin[p->name] = p->pinIndex;
    const std::vector<PinUse> many = chip.pinUses[pin["IO1"]];
    const std::vector<PinUse> few(many.begin(), many.begin() + 3);
    app().show_validation = false;
    // Above, right of and below the package.
    chip.pinUses = {{pin["IO1"], many}, {pin["IO2"], few},   {pin["IO3"], few}, {pin["IO4"], many},
                    {pin["IO16"], few}, {pin["IO11"], many}, {pin["IO10"], few}};
    std::vector<DrawnGlyph> added = PinUserGlyphs();
    ASSERT_GT(added.size(), 100u);
    auto inside = [](ImVec2 p, ImVec2 a, ImVec2 b) { return p.x > a.x && p.x < b.x && p.y > a.y && p.y < b.y; };
    for (size_t i = 0; i < added.size(); i++) {
        const DrawnGlyph& g = added[i];
        ImVec2 c((g.min.x + g.max.x) / 2, (g.min.y + g.max.y) / 2);
        EXPECT_FALSE(g.clipped) << (char)g.c << " at " << c.x << "," << c.y;
        for (size_t j = 0; j < added.size(); j++) {
            if (j == i) continue;
            EXPECT_FALSE(inside(c, added[j].min, added[j].max))
                << (char)g.c << " over " << (char)added[j].c << " at " << c.x << "," << c.y;
        }
        for (int k = 0; k < chip.package->pinCount; k++) {
            PackRect r = chip.package->GetPinRect(k);
            EXPECT_FALSE(inside(c, chip.CanvasToScreen(ImVec2(r.x0, r.y0)), chip.CanvasToScreen(ImVec2(r.x1, r.y1))))
                << (char)g.c << " over pin " << k;
        }
    }
}

// The pin of the top view whose users a glyph shows, -1 when none: around a
// package with pins on four sides, the pin nearest to it along the side it
// stands beyond, of those with users; for a ball grid, the ball with users
// nearest to it across, in the lowest row above it.
int users_pin_of(const CChip& chip, const DrawnGlyph& g)
{
    const CPackage& package = *chip.package;
    auto screen = [&](int j) {
        PackRect r = package.GetPinRect(j);
        return ImRect(chip.CanvasToScreen(ImVec2(r.x0, r.y0)), chip.CanvasToScreen(ImVec2(r.x1, r.y1)));
    };
    ImRect extent = screen(0);
    for (int j = 0; j < package.pinCount; j++) extent.Add(screen(j));
    ImVec2 c((g.min.x + g.max.x) / 2, (g.min.y + g.max.y) / 2);
    bool grid = dynamic_cast<const CPackWLCSP*>(&package) != nullptr;
    int side = c.x < extent.Min.x ? 0 : c.x > extent.Max.x ? 2 : c.y < extent.Min.y ? 3 : c.y > extent.Max.y ? 1 : -1;
    float lowest = -1e9f;
    if (grid)
        for (int j = 0; j < package.pinCount; j++)
            if (chip.pinUses.count(chip.pins[j]->pinIndex) && screen(j).Max.y <= g.min.y + 0.5f)
                lowest = std::max(lowest, screen(j).Max.y);
    int best = -1;
    float distance = 1e9f;
    for (int j = 0; j < package.pinCount; j++) {
        if (!chip.pinUses.count(chip.pins[j]->pinIndex)) continue;
        ImRect r = screen(j);
        if (grid ? r.Max.y != lowest : package.GetPinSide(j) != side) continue;
        bool across = grid || side % 2 == 1;
        float d = std::fabs(across ? r.GetCenter().x - c.x : r.GetCenter().y - c.y);
        if (d < distance) best = j, distance = d;
    }
    return best;
}

struct UsersDesign {
    const char* name;
    const char* key;
    std::string (*text)();
};
void PrintTo(const UsersDesign& d, std::ostream* os) { *os << d.name; }

class PinUsers : public Window, public ::testing::WithParamInterface<UsersDesign> {};

// All the pins' users of a design, in the default view and zoomed in and
// out by the user: no users' text is smaller than the smallest readable size
// (the default view's text is not), unless the whole view is zoomed out
// below it, and then no smaller than the view's text; none is cut by the
// view's edge. In the default view each pin with users shows, beside it,
// the first of them and how many more there are, or how many there are.
TEST_P(PinUsers, AreNeverSmallerThanReadableAndCountWhatDoesNotFit)
{
    CChip& chip = Start(GetParam().key, GetParam().text(), true);
    app().show_validation = false;
    const PinUseMap uses = chip.pinUses;
    ASSERT_FALSE(uses.empty());
    const float s = chip.scalePinPeripherals, smallest = pin_users_smallest_text();
    const ImVec2 o = chip.originPinPeripherals;
    chip.viewFitFrom[0] = 0;  // the test zooms the view, as a user would
    // Zoomed about the first pin with users, which stays in the view.
    int zoomPin = 0;
    while (!uses.count(chip.pins[zoomPin]->pinIndex)) zoomPin++;
    PackRect first = chip.package->GetPinRect(zoomPin);
    const ImVec2 at = chip.CanvasToScreen(ImVec2(first.x0, first.y0));
    for (float zoom : {1.0f, 2.0f, 0.6f}) {
        chip.scalePinPeripherals = s * zoom;
        chip.originPinPeripherals = ImVec2(at.x - (at.x - o.x) * zoom, at.y - (at.y - o.y) * zoom);
        float view = 0;
        ui.Frame([&] {
            view = layout_text_size(16 * chip.scalePinPeripherals / 170);
            draw_main_frame();
        });
        std::vector<DrawnGlyph> added = PinUserGlyphs();
        ASSERT_FALSE(added.empty()) << "zoom " << zoom;
        if (zoom == 1) {
            EXPECT_GE(view, smallest);
        }
        for (const DrawnGlyph& g : added) {
            EXPECT_FALSE(g.clipped) << "zoom " << zoom << ": " << (char)g.c << " at " << g.min.x << "," << g.min.y;
            EXPECT_GE(g.lineHeight, std::min(view, smallest) * 0.99f)
                << "zoom " << zoom << ": " << (char)g.c << " at " << g.min.x << "," << g.min.y;
        }
        if (zoom != 1) continue;
        std::map<int, std::vector<DrawnGlyph>> byPin;
        for (const DrawnGlyph& g : added) byPin[users_pin_of(chip, g)].push_back(g);
        EXPECT_FALSE(byPin.count(-1)) << byPin[-1].size() << " glyphs of no pin";
        // The lists of two pins on one line stand a line's height apart,
        // clearly more than the blank between two names of one list.
        for (const auto& [p, mine] : byPin)
            for (const auto& [q, theirs] : byPin) {
                if (p >= q) continue;
                for (const DrawnGlyph& g : mine)
                    for (const DrawnGlyph& h : theirs) {
                        if (g.min.y >= h.max.y || h.min.y >= g.max.y) continue;
                        EXPECT_GE(std::max(h.min.x - g.max.x, g.min.x - h.max.x),
                                  std::min(g.lineHeight, h.lineHeight) * 0.99f)
                            << chip.pins[p]->name << " " << (char)g.c << " and " << chip.pins[q]->name << " "
                            << (char)h.c << " at " << g.min.x << "," << g.min.y;
                    }
            }
        for (int i = 0; i < chip.package->pinCount; i++) {
            auto it = uses.find(chip.pins[i]->pinIndex);
            if (it == uses.end()) continue;
            std::vector<std::string> rows = rows_of(text_in(byPin[i], ImVec2(-5000, -5000), ImVec2(5000, 5000)));
            size_t shown = 0;
            EXPECT_FALSE(rows.empty()) << chip.pins[i]->name;
            EXPECT_TRUE(reads_users(rows, drawn_labels(it->second), shown)) << chip.pins[i]->name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Designs, PinUsers,
                         ::testing::Values(UsersDesign{"BirchK", "birche", [] { return test_design("birchk"); }},
                                           UsersDesign{"BirchKWithManyOnIO1", "birche",
                                                       [] { return std::string(kManyUsersOnIo1); }},
                                           UsersDesign{"BirchP", "birche", [] { return test_design("birchp"); }},
                                           UsersDesign{"AlderM", "aldere", [] { return test_design("alderm"); }},
                                           UsersDesign{"CedarN", "cedare", [] { return test_design("cedarn"); }}),
                         [](const auto& info) { return std::string(info.param.name); });

// AlderM's ball grid: a ball's users stand under it, each line across the
// ball's middle, in the gap down to the next row, as many lines as the gap
// holds, under the bottom row down to the view's edge. First the design's
// users, then many on a ball of a middle row and on one of the bottom row,
// with a few on the balls beside them.
TEST_F(Window, UsersOfABallStandUnderIt)
{
    CChip& chip = Start("aldere", test_design("alderm"), true);
    app().show_validation = false;
    const auto* grid = dynamic_cast<const CPackWLCSP*>(chip.package.get());
    ASSERT_TRUE(grid);
    auto screen = [&](int j) {
        PackRect r = chip.package->GetPinRect(j);
        return ImRect(chip.CanvasToScreen(ImVec2(r.x0, r.y0)), chip.CanvasToScreen(ImVec2(r.x1, r.y1)));
    };
    auto ball = [&](int row, int column) {
        auto it = std::find(grid->balls.begin(), grid->balls.end(), std::make_pair(row, column));
        EXPECT_NE(it, grid->balls.end()) << row << "," << column;
        return (int)(it - grid->balls.begin());
    };
    // Where a ball's room ends below: the next row's top, else the view's.
    auto roomBottom = [&](int j) {
        int row = grid->balls[j].first;
        return row + 1 < grid->rows ? screen(ball(row + 1, 0)).Min.y : 720.0f;
    };
    // The rows of text under each ball, checked to lie in its room.
    auto linesUnder = [&] {
        std::map<int, std::vector<DrawnGlyph>> byBall;
        for (const DrawnGlyph& g : PinUserGlyphs()) {
            int j = users_pin_of(chip, g);
            EXPECT_GE(j, 0) << (char)g.c << " at " << g.min.x << "," << g.min.y << " under no ball";
            if (j < 0) continue;
            EXPECT_FALSE(g.clipped) << (char)g.c;
            EXPECT_GE(g.min.y, screen(j).Max.y) << chip.pins[j]->name << ": " << (char)g.c;
            EXPECT_LE(g.max.y, roomBottom(j)) << chip.pins[j]->name << ": " << (char)g.c;
            byBall[j].push_back(g);
        }
        std::map<int, std::vector<std::string>> rows;
        for (auto& [j, glyphs] : byBall) {
            float c = screen(j).GetCenter().x;
            std::sort(glyphs.begin(), glyphs.end(),
                      [](const DrawnGlyph& a, const DrawnGlyph& b) { return a.lineTop < b.lineTop; });
            for (size_t a = 0, b = 0; a < glyphs.size(); a = b) {
                float left = glyphs[a].min.x, right = glyphs[a].max.x;
                for (; b < glyphs.size() && glyphs[b].lineTop - glyphs[a].lineTop < glyphs[a].lineHeight / 2; b++) {
                    left = std::min(left, glyphs[b].min.x);
                    right = std::max(right, glyphs[b].max.x);
                }
                EXPECT_LE(left, c) << chip.pins[j]->name;
                EXPECT_GE(right, c) << chip.pins[j]->name;
            }
            rows[j] = rows_of(text_in(glyphs, ImVec2(-5000, -5000), ImVec2(5000, 5000)));
        }
        return rows;
    };
    EXPECT_GT(linesUnder().size(), 10u);

    std::vector<PinUse> many, one = {{"GPIO7", kUseInput}};
    for (int i = 0; i < 30; i++) many.push_back({str_format("GPIO%d", i), kUseInput});
    const int middle = ball(3, 3), bottom = ball(6, 3);
    chip.pinUses.clear();
    for (int j : {middle, bottom}) chip.pinUses[chip.pins[j]->pinIndex] = many;
    for (int j : {ball(3, 2), ball(3, 4), ball(6, 2), ball(6, 4)}) chip.pinUses[chip.pins[j]->pinIndex] = one;
    std::map<int, std::vector<std::string>> rows = linesUnder();
    EXPECT_EQ(rows.size(), 6u);
    float size = 0;
    for (const DrawnGlyph& g : PinUserGlyphs()) size = std::max(size, g.lineHeight);
    const float gap = roomBottom(middle) - screen(middle).Max.y;
    EXPECT_EQ(rows[middle].size(), (size_t)(gap / size)) << gap << " / " << size;
    // Below the package, down to the view's edge.
    EXPECT_GT(rows[bottom].size(), rows[middle].size() + 1);
    for (int j : {middle, bottom}) {
        size_t shown = 0;
        EXPECT_TRUE(reads_users(rows[j], drawn_labels(many), shown)) << chip.pins[j]->name;
        EXPECT_GT(shown, 0u) << chip.pins[j]->name;
        EXPECT_LT(shown, many.size()) << chip.pins[j]->name;
    }
}

class ClockTree : public Window, public ::testing::WithParamInterface<Model> {};

// At the default scale, every box of the family's tree shows its label on
// the label's own lines inside the box, and no other text runs into a box.
TEST_P(ClockTree, LabelsStayOnTheirLinesInsideTheirBoxes)
{
    CChip& chip = Start(GetParam().key, std::string("[Pinloom][") + GetParam().name + "]\n");
    ClickText("Clock Tree");
    ASSERT_EQ(chip.activeView, 1);
    int boxes = 0;
    for (ClockBlock* block : chip.blocks) {
        auto* box = dynamic_cast<CRectClockBlock*>(block);
        if (!box) continue;
        // The box in the middle of the window, moved there as by the user.
        chip.viewFitFrom[1] = 0;
        chip.originClockTree = ImVec2(640 - box->x * chip.scaleClockTree, 400 - box->y * chip.scaleClockTree);
        Run();
        ImVec2 a = box->ToScreen(ImVec2(box->Left(), box->Top()));
        ImVec2 b = box->ToScreen(ImVec2(box->Right(), box->Bottom()));
        EXPECT_EQ(text_in(drawn_glyphs(), a, b), box->showLabel ? without_blanks(box->ShownLabel()) : "") << box->label;
        boxes++;
    }
    EXPECT_GT(boxes, 10);
}

// Every node's texts keep clear of its lines: its leads and its box (the
// peripheral's name and frequency beside a gate's output, a frequency or
// caption beside any output lead), with the gates' clocks off and on.
TEST_P(ClockTree, TextsKeepClearOfTheNodesLines)
{
    CChip& chip = Start(GetParam().key, std::string("[Pinloom][") + GetParam().name + "]\n");
    ClickText("Clock Tree");
    ImGuiWindow* main = ImGui::FindWindowByName("Main");
    ASSERT_TRUE(main);
    // A glyph's rectangle holds a pixel of room around its shape.
    auto touches = [](const DrawnGlyph& g, ImVec2 a, ImVec2 b) {
        return g.min.x < b.x && g.max.x > a.x && g.min.y < b.y && g.max.y > a.y;
    };
    int checked = 0;
    for (ClockBlock* block : chip.blocks) {
        auto* box = dynamic_cast<CRectClockBlock*>(block);
        if (!box) continue;
        auto* gate = dynamic_cast<CClockGate*>(box);
        for (bool on : {false, true}) {
            if (on && !(gate && gate->peripheral)) continue;
            if (gate && gate->peripheral) gate->peripheral->enableClk = on;
            chip.viewFitFrom[1] = 0;  // moved as by the user
            chip.originClockTree = ImVec2(640 - box->x * chip.scaleClockTree, 400 - box->y * chip.scaleClockTree);
            Run();
            ImVec2 lt = box->ToScreen(ImVec2(box->Left(), box->Top()));
            ImVec2 rb = box->ToScreen(ImVec2(box->Right(), box->Bottom()));
            ImVec2 in = box->ToScreen(ImVec2(box->Left() - box->inLead, box->y));
            ImVec2 out = box->ToScreen(ImVec2(box->Right() + box->outLead, box->y));
            int texts = 0;
            for (const DrawnGlyph& g : drawn_glyphs(main->DrawList)) {
                ImVec2 c((g.min.x + g.max.x) / 2, (g.min.y + g.max.y) / 2);
                // Its own label, inside the box.
                bool inside = c.x > lt.x && c.x < rb.x && c.y > lt.y && c.y < rb.y;
                if (!inside && touches(g, ImVec2(rb.x, out.y - 30), ImVec2(out.x, out.y + 30))) texts++;
                std::string what = box->label + (on ? " (clock on)" : "") + ": " + (char)g.c + " touches ";
                if (box->outLead != 0) {
                    EXPECT_FALSE(touches(g, ImVec2(rb.x, out.y - 1), ImVec2(out.x, out.y + 1))) << what << "its output";
                }
                if (box->inLead != 0) {
                    EXPECT_FALSE(touches(g, ImVec2(in.x, in.y - 1), ImVec2(lt.x, in.y + 1))) << what << "its input";
                }
                if (!inside) {
                    EXPECT_FALSE(touches(g, lt, rb)) << what << "its box";
                }
            }
            // A gate's name, a frequency or a caption stands beside the output.
            if (gate && gate->peripheral) {
                EXPECT_GT(texts, 0) << box->label;
            }
            checked++;
        }
        if (gate && gate->peripheral) gate->peripheral->enableClk = false;
    }
    EXPECT_GT(checked, 15);
}

INSTANTIATE_TEST_SUITE_P(Families, ClockTree,
                         ::testing::Values(Model{"AlderM", "aldere"}, Model{"BirchP", "birche"},
                                           Model{"CedarN", "cedare"}),
                         [](const auto& info) { return std::string(info.param.name); });

class DefaultClockTree : public Window, public ::testing::WithParamInterface<Model> {};

// The default clock tree starts with its whole top row below the filter's
// row: nothing but the menu, the tabs and the filter lies above the bottom
// of the filter's field.
TEST_P(DefaultClockTree, StartsWithTheWholeTopRowBelowTheFilterRow)
{
    Start(GetParam().key, std::string("[Pinloom][") + GetParam().name + "]\n");
    ClickText("Clock Tree");
    Run();
    ImGuiWindow* main = ImGui::FindWindowByName("Main");
    ASSERT_TRUE(main);
    std::vector<DrawnGlyph> glyphs = drawn_glyphs(main->DrawList);
    // The filter's label stands inside the field's frame.
    float filterBottom = 0;
    for (size_t i = 0; i + 6 <= glyphs.size(); i++) {
        std::string word;
        for (size_t k = 0; k < 6; k++) word += (char)glyphs[i + k].c;
        if (word == "Filter")
            filterBottom = glyphs[i].lineTop + glyphs[i].lineHeight + ImGui::GetStyle().FramePadding.y;
    }
    ASSERT_GT(filterBottom, 0);
    std::vector<DrawnGlyph> above;
    for (const DrawnGlyph& g : glyphs)
        if (g.min.y < filterBottom) above.push_back(g);
    EXPECT_EQ(text_in(above, ImVec2(-5000, -5000), ImVec2(5000, 5000)), "DesignViewHelp\nTopViewClockTree\nFilter");
    for (const DrawnGlyph& g : glyphs) EXPECT_GE(g.min.x, 0) << (char)g.c;
}

INSTANTIATE_TEST_SUITE_P(Models, DefaultClockTree, kAllModels,
                         [](const auto& info) { return std::string(info.param.name); });

struct Design {
    const char* file;
    const char* key;
};
void PrintTo(const Design& d, std::ostream* os) { *os << d.file; }

class Editors : public Window, public ::testing::WithParamInterface<Design> {};

// With every editor open, every section open and every clock and interrupt
// routine on, each row's label ends before the row's control begins.
TEST_P(Editors, EveryRowLabelEndsBeforeItsControl)
{
    CChip& chip = Start(GetParam().key, test_design(GetParam().file));
    open_editor_sections(true);
    for (CPeripheral* p : chip.peripherals) p->showEditor = p->enableClk = p->configIsr = true;
    Run();
    struct Row {
        std::string label;
        float labelRight, controlX;
    };
    std::vector<Row> rows;
    set_editor_row_observer([&](const char* label, float labelRight, float controlX) {
        rows.push_back({label, labelRight, controlX});
    });
    Run();
    set_editor_row_observer(nullptr);
    EXPECT_GT(rows.size(), 100u);
    for (const Row& r : rows) EXPECT_LT(r.labelRight, r.controlX) << r.label;
}

INSTANTIATE_TEST_SUITE_P(Models, Editors,
                         ::testing::Values(Design{"alderm", "aldere"}, Design{"birchp", "birche"},
                                           Design{"cedarn", "cedare"}),
                         [](const auto& info) { return std::string(info.param.file); });

// At the width the program gives each editor, with every section open and
// every clock and interrupt routine on, no text is cut or hidden by the
// window's edge or by its own control, and nothing runs past the edge.
TEST_P(Editors, NoTextIsCutAtTheWidthTheyAreGiven)
{
    CChip& chip = Start(GetParam().key, test_design(GetParam().file));
    open_editor_sections(true);
    for (CPeripheral* p : chip.peripherals) p->showEditor = p->enableClk = p->configIsr = true;
    // Sections open on the first frame, and their rows show on the next.
    for (int i = 0; i < 4; i++) Run();
    std::vector<std::string> titles;
    for (CPeripheral* p : chip.peripherals) titles.push_back(p->editorTitle);
    for (const auto& [title, cut] : CutTexts(titles)) ADD_FAILURE() << title << ": " << cut;
}

// An editor window that the design file kept narrower than its rows widens
// to them, once; after the user sized it, it keeps the user's width.
TEST_F(Window, AnEditorWidensToItsRowsUntilTheUserSizesIt)
{
    CChip& chip = Start("birche", test_design("birchp") +
                                      "\n[Window][Properties - UART0]\nPos=100,60\nSize=300,400\nCollapsed=0\n");
    open_editor_sections(true);
    CPeripheral* uart = chip.FindPeripheral("UART0");
    ASSERT_TRUE(uart);
    uart->showEditor = true;
    Run();
    ImGuiWindow* w = ImGui::FindWindowByName(uart->editorTitle.c_str());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Pos.x, 100);  // where the design file put it
    for (int i = 0; i < 5; i++) Run();
    const float widened = w->SizeFull.x;
    EXPECT_GT(widened, 300);
    EXPECT_LE(w->DC.CursorMaxPos.x, w->ContentRegionRect.Max.x + 0.5f);
    for (int i = 0; i < 5; i++) Run();
    EXPECT_EQ(w->SizeFull.x, widened);

    ImGui::SetWindowSize(uart->editorTitle.c_str(), ImVec2(350, 400));
    for (int i = 0; i < 5; i++) Run();
    EXPECT_EQ(w->SizeFull.x, 350);
}

class OneEditor : public Window, public ::testing::WithParamInterface<Model> {};

// The PLL editor at the width the program gives it cuts no text.
TEST_P(OneEditor, PllEditorCutsNoText)
{
    CChip& chip = Start(GetParam().key, std::string("[Pinloom][") + GetParam().name + "]\n");
    auto* pll = dynamic_cast<CPLL*>(chip.FindBlock("PLL"));
    ASSERT_TRUE(pll);
    pll->editorOpen = true;
    ClickText("Clock Tree");
    for (int i = 0; i < 3; i++) Run();
    for (const auto& [title, cut] : CutTexts({pll->editorTitle})) ADD_FAILURE() << title << ": " << cut;
}

// The PLL editor's three fields, with their - and + buttons, lie inside the
// editor's window.
TEST_P(OneEditor, PllFieldsLieInsideTheEditorsWindow)
{
    CChip& chip = Start(GetParam().key, std::string("[Pinloom][") + GetParam().name + "]\n");
    auto* pll = dynamic_cast<CPLL*>(chip.FindBlock("PLL"));
    ASSERT_TRUE(pll);
    pll->editorOpen = true;
    ClickText("Clock Tree");
    Run();
    ImGuiWindow* window = ImGui::FindWindowByName(pll->editorTitle.c_str());
    ASSERT_TRUE(window);
    int plus = 0;
    for (const DrawnGlyph& g : drawn_glyphs(window->DrawList))
        if (g.c == '+') {
            EXPECT_LE(g.max.x, window->Pos.x + window->Size.x);
            plus++;
        }
    EXPECT_EQ(plus, 3);
}

// The PWM's halt settings stand on the "Halt" row: its check, " Output " and
// the two level sliders (the Birch and Cedar PWM share the editor).
TEST_P(OneEditor, PwmHaltSettingsStandOnTheHaltRow)
{
    CChip& chip = Start(GetParam().key, std::string("[Pinloom][") + GetParam().name + "]\n");
    auto* pwm = dynamic_cast<Birch::CPWM*>(chip.FindPeripheral("PWM"));
    ASSERT_TRUE(pwm);
    pwm->showEditor = pwm->enableClk = true;
    pwm->cfg[0].use = 1;
    open_editor_sections(true);
    // New tabs show from their second frame; the "Easy" tab clears the halt
    // settings.
    Run();
    Run();
    ClickText("Advanced");
    pwm->cfg[0].haltEnable = 1;
    Run();
    ImGuiWindow* window = ImGui::FindWindowByName(pwm->editorTitle.c_str());
    ASSERT_TRUE(window);
    ImVec2 max(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y);
    std::stringstream text(text_in(drawn_glyphs(window->DrawList), window->Pos, max));
    std::string line;
    while (std::getline(text, line) && line.rfind("Halt", 0) != 0) {
    }
    EXPECT_NE(line.find("Output"), std::string::npos) << text.str();
}

INSTANTIATE_TEST_SUITE_P(Families, OneEditor, ::testing::Values(Model{"BirchP", "birche"}, Model{"CedarN", "cedare"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The "Validation" window at its first size shows every check line whole:
// long lines go on under their text instead of running past the edge.
TEST_F(Window, ValidationLinesAreShownWholeAtTheWindowsFirstSize)
{
    Start("birche", test_design("birchp"), true);
    for (int i = 0; i < 2; i++) Run();
    for (const auto& [title, cut] : CutTexts({"Validation"})) ADD_FAILURE() << title << ": " << cut;
}

// A pin with many users: its "is used by" line, and its row of the "IO
// Summary", break only between the users' names, never inside one (at its
// dot, "SPI0." / "Hold").
TEST_F(Window, ValidationBreaksAPinsUsersOnlyBetweenNames)
{
    CChip& chip = Start("birche", kManyUsersOnIo1, true);
    ClickText("IO Summary");
    // The window at its width, as tall as its content.
    ImGuiWindow* w = ImGui::FindWindowByName("Validation");
    ASSERT_TRUE(w);
    ImGui::GetIO().DisplaySize = ImVec2(1280, 3000);
    ImGui::SetWindowSize("Validation", ImVec2(w->Size.x, 2900));
    for (int i = 0; i < 2; i++) Run();
    ImGui::GetIO().DisplaySize = ImVec2(1280, 720);
    std::vector<std::string> labels;
    for (const auto& [pin, users] : chip.pinUses)
        if (chip.pins[pin]->name == "IO1") labels = drawn_labels(users);
    ASSERT_GT(labels.size(), 30u);
    std::string all;
    for (const std::string& l : labels) all += (all.empty() ? "" : ",") + l;
    std::vector<std::string> rows =
        rows_of(text_in(drawn_glyphs(w->DrawList), w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y)));
    // The check line, up to the summary line.
    size_t first = row_starting(rows, "IO1isusedby:"), end = row_starting(rows, "thereare", first);
    ASSERT_LT(end, rows.size()) << text_in(drawn_glyphs(w->DrawList), w->Pos, ImVec2(5000, 5000));
    std::vector<std::string> line(rows.begin() + first, rows.begin() + end);
    line[0] = line[0].substr(std::string("IO1isusedby:").size());
    EXPECT_GT(line.size(), 3u);
    EXPECT_TRUE(broken_between_names(line, all));
    // The summary's row: the pin's name, then its users.
    size_t table = row_starting(rows, "(1inuse)") + 1, tableEnd = row_starting(rows, "DMASummary", table);
    ASSERT_LT(table, tableEnd);
    std::vector<std::string> row(rows.begin() + table, rows.begin() + tableEnd);
    ASSERT_EQ(row[0].rfind("IO1", 0), 0u) << row[0];
    row[0] = row[0].substr(3);
    EXPECT_TRUE(broken_between_names(row, all));
}

// A folder's name wider than the "Error" window breaks inside it, on a line
// of its own and in a sentence (the message of a failed save): every
// character is drawn whole inside the window, and the rows read the text.
TEST_F(Window, TheErrorWindowBreaksANameWiderThanItself)
{
    Start("birche", "[Pinloom][BirchK]\n");
    const std::string folder = "/tmp/" + std::string(200, 'd');
    for (const std::string& text :
         {"The snippet page was written to\n" + folder + "/temp.html\nbut no program could be started to show it.",
          "cannot write " + folder + "/design.ini: Permission denied"}) {
        show_error_text(text);
        for (int i = 0; i < 3; i++) Run();
        ImGuiWindow* w = ImGui::FindWindowByName("Error");
        ASSERT_TRUE(w);
        EXPECT_GE(w->Pos.x, 0);
        EXPECT_LE(w->Pos.x + w->Size.x, 1280);
        Counts all;
        for (char c : without_blanks(text))
            if (c != '\n') all[(unsigned char)c]++;
        EXPECT_EQ(missing(all, whole_characters(w)), "") << text;
        std::string read;
        for (const std::string& row :
             rows_of(text_in(drawn_glyphs(w->DrawList), w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y))))
            read += row;
        std::string expected = without_blanks(text);
        expected.erase(std::remove(expected.begin(), expected.end(), '\n'), expected.end());
        EXPECT_NE(read.find(expected), std::string::npos) << read;
        error_window().show_error_window = false;
        Run();
    }
}

// The "Error" window opens as wide as its longest line, at most as wide as
// the main window and inside it; a path too long for it breaks only right
// after a "/", never at a blank of a folder's name.
TEST_F(Window, TheErrorWindowShowsAPathWholeOrBrokenAfterItsFolders)
{
    Start("birche", "[Pinloom][BirchK]\n");
    std::string folder = "/tmp/My Designs";
    for (int i = 0; i < 8; i++) folder += "/a-rather-long-folder-name-" + std::to_string(i);
    for (const std::string& page :
         {std::string("/tmp/My Designs/pinloom/snippets/temp.html"), folder + "/pinloom/snippets/temp.html"}) {
        show_error("The snippet page was written to\n%s\nbut no program could be started to show it.", page.c_str());
        for (int i = 0; i < 3; i++) Run();
        ImGuiWindow* w = ImGui::FindWindowByName("Error");
        ASSERT_TRUE(w);
        EXPECT_GE(w->Pos.x, 0) << page;
        EXPECT_LE(w->Pos.x + w->Size.x, 1280) << page;
        std::vector<std::string> rows =
            rows_of(text_in(drawn_glyphs(w->DrawList), w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y)));
        size_t first = row_starting(rows, "Thesnippetpage") + 1, end = row_starting(rows, "butnoprogram");
        ASSERT_LT(end, rows.size()) << page;
        ASSERT_LE(first, end);
        std::string path;
        for (size_t k = first; k < end; k++) {
            if (k + 1 < end) {
                EXPECT_EQ(rows[k].back(), '/') << page << ": " << rows[k];
            }
            path += rows[k];
        }
        EXPECT_EQ(path, without_blanks(page));
        // The whole path on one line when the main window is wide enough.
        float pathWidth = 0;
        ui.Frame([&] {
            ScopedFontScale font(1.0f, 16.0f);
            pathWidth = ImGui::CalcTextSize(page.c_str()).x;
            draw_main_frame();
        });
        if (pathWidth + 2 * ImGui::GetStyle().WindowPadding.x <= 1280)
            EXPECT_EQ(end - first, 1u) << page;
        else
            EXPECT_EQ(w->Size.x, 1280) << page;
        error_window().show_error_window = false;
        Run();
    }
}
