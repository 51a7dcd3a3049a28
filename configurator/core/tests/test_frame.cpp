// The start-up and frame functions driven by a Dear ImGui context without
// window or renderer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <imgui.h>
#include <imgui_internal.h>

#include "app.h"
#include "app_messages.h"
#include "app_state.h"
#include "app_windows.h"
#include "chip_views.h"
#include "design_file.h"
#include "launcher.h"
#include "package.h"
#include "program_runner.h"
#include "test_family.h"
#include "test_support.h"
#include "text_util.h"
#include "ui_helpers.h"

namespace fs = std::filesystem;
using TestFamily::objects;

struct Frame : ::testing::Test {
    void SetUp() override
    {
        reset_app_state();
        error_window() = {};
        dir = fs::temp_directory_path() / ("pinloom-frame-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        design = (dir / "design.ini").string();
    }
    void TearDown() override
    {
        reset_app_state();
        fs::remove_all(dir);
    }
    bool Start(std::vector<std::string> args)
    {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        bool ok = init_app((int)argv.size(), argv.data());
        ImGuiIO& io = ImGui::GetIO();
        app().design_file_loaded = false;  // the tests write nothing behind their back
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        return ok;
    }
    bool Run() { return RunFrame([] {}); }
    bool RunFrame(const std::function<void()>& before)
    {
        bool quit = false;
        ui.Frame([&] {
            before();
            quit = draw_main_frame();
        });
        return quit;
    }
    HeadlessUi ui;
    fs::path dir;
    std::string design;
};

TEST_F(Frame, CommandLine)
{
    EXPECT_FALSE(Start({"pinloom"}));
    EXPECT_THROW(Start({"pinloom", "oak"}), StartupError);
    try {
        Start({"pinloom", "oak"});
    } catch (const StartupError& e) {
        EXPECT_NE(std::string(e.what()).find("\"oak\""), std::string::npos);
    }
    EXPECT_THROW(Start({"pinloom", "birche", std::string(1100, 'd')}), StartupError);

    reset_app_state();
    ASSERT_TRUE(Start({"pinloom", "BIRCHE", design, "-GEN"}));
    EXPECT_FALSE(app().gen_mode);
    EXPECT_EQ(app().selected_model, 6);
    EXPECT_EQ(app().design_file_path, design);
    EXPECT_EQ(app().code_file_path, (dir / "setup_soc.cgen").string());

    reset_app_state();
    ASSERT_TRUE(Start({"pinloom", "cedarf"}));
    EXPECT_EQ(app().selected_model, 11);
    EXPECT_EQ(app().design_file_path, "imgui.ini");
    EXPECT_EQ(app().code_file_path, "setup_soc.cgen");

    reset_app_state();
    ASSERT_TRUE(Start({"pinloom", "alderf", "x.ini", "-gen"}));
    EXPECT_TRUE(app().gen_mode);
    EXPECT_TRUE(app().design_dirty);
    EXPECT_EQ(models_for_family_key("cedare"), models_for_family_key("CedarF"));
}

// The design file is read at start-up: a chip it makes finds the snippets
// beside the program file that the host gave.
TEST_F(Frame, TheDesignIsReadAtStartWithTheProgramsSnippets)
{
    fs::create_directories(dir / "bin" / "snippets");
    std::ofstream(design) << "[Pinloom][BirchL]\nUART1=baud=600,\n";
    set_program_file((dir / "bin" / "prog").string());
    const bool started = Start({"pinloom", "birche", design});
    set_program_file("");
    ASSERT_TRUE(started);
    ASSERT_TRUE(app().current_chip);
    EXPECT_EQ(app().current_chip->modelName, "BirchL");
    EXPECT_EQ(objects().uart1.baud, 600);
    EXPECT_EQ(app().current_chip->snippetsDir, (dir / "bin" / "snippets").string());
}

// What saves of the design and the code file left beside them when they
// were ended before their rename is removed at start, before any save;
// other files stay.
TEST_F(Frame, LeftoversOfEndedSavesAreRemovedAtStart)
{
    std::ofstream(design) << "[Pinloom][BirchL]\n";
    const std::vector<std::string> kept = {"design.ini", "design.ini.k3x9q1.tmp", "design.ini.tmp",
                                           "notes.ini.saving-k3x9q1.tmp"};
    for (const char* name : {"design.ini.saving-k3x9q1.tmp", "setup_soc.cgen.saving-0a7zq2.tmp",
                             "design.ini.k3x9q1.tmp", "design.ini.tmp", "notes.ini.saving-k3x9q1.tmp"})
        std::ofstream(dir / name).close();
    ASSERT_TRUE(Start({"pinloom", "birche", design}));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, kept);
}

// A desktop opener that starts and then fails (one that finds no browser)
// is noticed on a later frame, without waiting for it: the "Error" window
// names the page. One that succeeds says nothing.
TEST_F(Frame, ASnippetOpenerThatFailsNamesThePage)
{
    ASSERT_TRUE(Start({"pinloom", "birche", design}));
    Run();
    CChip* chip = app().current_chip.get();
    ASSERT_TRUE(chip);
    chip->snippetsDir = dir.string();
    std::ofstream(dir / "template.html") << "{{CONTENTS}}";
    fs::create_directories(dir / "bin");
    const fs::path opener = dir / "bin" / "xdg-open";
    const std::string path = getenv("PATH");
    auto show_with_opener = [&](int exitCode) {
        std::ofstream(opener) << "#!/bin/sh\nexit " << exitCode << "\n";
        fs::permissions(opener, fs::perms::owner_all);
        setenv("PATH", (dir / "bin").c_str(), 1);
        chip->ShowReport(&objects().uart1);
        setenv("PATH", path.c_str(), 1);
        EXPECT_FALSE(error_window().show_error_window) << "before the opener ended";
    };

    show_with_opener(0);
    for (int i = 0; i < 3000 && check_document_openers() > 0; i++) usleep(10000);
    Run();
    EXPECT_FALSE(error_window().show_error_window) << error_window().error_text;

    show_with_opener(3);
    // Frames go on while the opener runs; one after its end tells.
    for (int i = 0; i < 3000 && !error_window().show_error_window; i++) {
        Run();
        usleep(10000);
    }
    EXPECT_TRUE(error_window().show_error_window);
    EXPECT_EQ(error_window().error_text, "The snippet page was written to\n" + (dir / "temp.html").string() +
                                             "\nbut the program that should show it failed (exit code 3).");
}

TEST_F(Frame, GenerationModeDrawsNothing)
{
    ASSERT_TRUE(Start({"pinloom", "birche", design, "-gen"}));
    EXPECT_TRUE(Run());
    ASSERT_TRUE(app().current_chip);
    EXPECT_EQ(app().current_chip->modelName, "BirchK");
}

TEST_F(Frame, MissingFamilyEndsWithAMessage)
{
    ASSERT_TRUE(Start({"pinloom", "aldere", design}));
    EXPECT_TRUE(Run());
    EXPECT_EQ(app().current_chip, nullptr);
    EXPECT_TRUE(error_window().show_error_window);
    EXPECT_NE(error_window().error_text.find("Alder"), std::string::npos);
}

TEST_F(Frame, WindowsAndViewsAreDrawn)
{
    ASSERT_TRUE(Start({"pinloom", "birche", design}));
    objects().uart0.showEditor = true;
    for (int i = 0; i < 3; i++) EXPECT_FALSE(Run());
    CChip* chip = app().current_chip.get();
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->activeView, 0);
    EXPECT_FLOAT_EQ(chip->uiScale, 1.0f);
    // The analysis ran with the validation window.
    EXPECT_EQ(chip->errorCount, 0);
    // Boxes of the top view at zoom 1.
    chip->curScale = 170;
    BoxLayout box = peripheral_box_layout(*chip);
    EXPECT_FLOAT_EQ(box.width, 150);
    EXPECT_FLOAT_EQ(box.gap, 10);
    chip->scalePinPeripherals = 340;
    chip->curScale = 340;
    EXPECT_FLOAT_EQ(peripheral_box_layout(*chip).height, 180);

    // The clock-tree tab with its filter.
    ui.Frame([&] { HeadlessUi::InWindow([&] { draw_clock_tree_tab(*chip); }); });
    EXPECT_EQ(chip->activeView, 1);
}

// A window whose title bar does not lie inside the main window below its
// menu bar (kept so in the design file) comes back inside, and is written
// back there: from above, below the tabs; sideways and from below, by the
// least move. A window inside, also one over the tabs, stays where it is.
TEST_F(Frame, TitleBarsComeBackInside)
{
    // Marks for the limits, which depend on the font: the tab bar's bottom
    // and the screen's bottom less the title bar.
    constexpr float kBelowTabs = -1e6f, kAtBottom = 1e6f;
    const struct {
        const char* name;
        const char* settings;  // Pos and Size
        ImVec2 expected;
    } cases[] = {
        {"Inside", "Pos=60,60\nSize=480,480", {60, 60}},
        {"AboveTheCorner", "Pos=-18,-18\nSize=480,480", {0, kBelowTabs}},
        {"OverTheMenuBar", "Pos=300,5\nSize=480,480", {300, kBelowTabs}},
        {"OverTheTabs", "Pos=400,30\nSize=480,480", {400, 30}},
        {"PastTheRight", "Pos=1000,300\nSize=480,480", {800, 300}},
        {"BelowTheBottom", "Pos=100,715\nSize=480,480", {100, kAtBottom}},
        {"FarOff", "Pos=-30000,30000\nSize=480,480", {0, kAtBottom}},
        // Made as wide as the main window (a window the main window shrank
        // around keeps its close button in view: the test below).
        {"WiderThanTheScreen", "Pos=900,100\nSize=2000,300", {0, 100}},
    };
    std::string ini;
    for (const auto& c : cases) ini += std::string("[Window][") + c.name + "]\n" + c.settings + "\nCollapsed=0\n\n";
    std::ofstream(design) << ini << "[Pinloom][BirchK]\n";
    ASSERT_TRUE(Start({"pinloom", "birche", design}));
    auto drawCases = [&] {
        for (const auto& c : cases) {
            ImGui::Begin(c.name);
            ImGui::End();
        }
    };
    for (int i = 0; i < 3; i++) RunFrame(drawCases);

    // Below the tab bar, which is below the menu bar.
    const float tabsBottom = views_top();
    EXPECT_GT(tabsBottom, 2 * ImGui::FindWindowByName("Main")->MenuBarHeight());
    const std::string written = [] {
        size_t n;
        const char* s = ImGui::SaveIniSettingsToMemory(&n);
        return std::string(s, n);
    }();
    for (const auto& c : cases) {
        const ImGuiWindow* w = ImGui::FindWindowByName(c.name);
        ASSERT_TRUE(w) << c.name;
        ImVec2 expected = c.expected;
        if (expected.y == kBelowTabs) expected.y = tabsBottom;
        if (expected.y == kAtBottom) expected.y = std::floor(720 - w->TitleBarHeight());
        EXPECT_EQ(w->Pos.x, expected.x) << c.name;
        EXPECT_EQ(w->Pos.y, expected.y) << c.name;
        EXPECT_NE(written.find(str_format("[Window][%s]\nPos=%d,%d\n", c.name, (int)expected.x, (int)expected.y)),
                  std::string::npos)
            << c.name << "\n"
            << written;
    }
}

// Made narrower than the validation window, the main window keeps that
// window's close button in view; made 200 x 150 or 1 x 1 pixel for a while
// (Dear ImGui then pushes every window up and to the left, to (-18, -18)),
// and then larger again, it has the validation window and Dear ImGui's own
// "Debug" window where they were. One the user moved meanwhile stays where
// the user put it.
TEST_F(Frame, AfterASmallMainWindowTheWindowsGoBack)
{
    ASSERT_TRUE(Start({"pinloom", "birche", design}));
    ImGuiIO& io = ImGui::GetIO();
    auto runAt = [&](ImVec2 size) {
        io.DisplaySize = size;
        for (int i = 0; i < 3; i++) EXPECT_FALSE(Run());
    };
    auto expectAt = [](const char* name, float x, float y) {
        const ImGuiWindow* w = ImGui::FindWindowByName(name);
        ASSERT_TRUE(w) << name;
        EXPECT_EQ(w->Pos.x, x) << name;
        EXPECT_EQ(w->Pos.y, y) << name;
    };
    // A screen of no size moves nothing (the hosts draw no such frame).
    for (ImVec2 size : {ImVec2(1280, 720), ImVec2(0, 0)}) runAt(size);
    expectAt("Validation", 60, 60);
    // A main window narrower than the validation window: it keeps its size,
    // and its close button stays in view.
    const float width = ImGui::FindWindowByName("Validation")->Size.x;
    runAt(ImVec2(300, 400));
    EXPECT_EQ(ImGui::FindWindowByName("Validation")->Size.x, width);
    expectAt("Validation", 300 - width, 60);
    for (ImVec2 small : {ImVec2(1, 1), ImVec2(200, 150)}) {
        SCOPED_TRACE(small.x);
        runAt(small);
        EXPECT_NE(ImGui::FindWindowByName("Validation")->Pos.x, 60);
        runAt(ImVec2(1280, 720));
        expectAt("Validation", 60, 60);
        expectAt("Debug##Default", 60, 60);
    }
    size_t n;
    std::string written = ImGui::SaveIniSettingsToMemory(&n);
    EXPECT_NE(written.find("[Window][Validation]\nPos=60,60\n"), std::string::npos) << written;
    // Saved while the main window is small: where it goes back to.
    runAt(ImVec2(200, 150));
    written = ImGui::SaveIniSettingsToMemory(&n);
    EXPECT_NE(written.find("[Window][Validation]\nPos=60,60\n"), std::string::npos) << written;
    runAt(ImVec2(1280, 720));

    // Dragged down by its title bar while the main window is small.
    runAt(ImVec2(200, 150));
    io.MousePos = ImVec2(100, 65);
    io.MouseDown[0] = true;
    EXPECT_FALSE(Run());
    io.MousePos = ImVec2(100, 95);
    for (int i = 0; i < 2; i++) EXPECT_FALSE(Run());
    io.MouseDown[0] = false;
    EXPECT_FALSE(Run());
    expectAt("Validation", 200 - width, 90);
    runAt(ImVec2(1280, 720));
    expectAt("Validation", 0, 90);
}

// A window is never made larger than the main window below its menu bar:
// one whose size the design file gives too large, or gives as no size (it
// then fits its content), is made to fit below the tabs and lies whole
// there, its title and its resize grip in view, and is written back so.
TEST_F(Frame, WindowsAreNeverMadeLargerThanTheMainWindow)
{
    const struct {
        const char* name;
        const char* size;
    } cases[] = {{"Nan", "Size=nan"},    {"Huge", "Size=1e9"},          {"Negative", "Size=-100"}, {"Zero", "Size=0"},
                 {"NoSize", "Size=0,0"}, {"Large", "Size=30000,30000"}, {"Validation", "Size=nan"}};
    std::string ini;
    for (const auto& c : cases)
        ini += std::string("[Window][") + c.name + "]\nPos=99999,99999\n" + c.size + "\nCollapsed=0\n\n";
    std::ofstream(design) << ini << "[Pinloom][BirchK]\n";
    ASSERT_TRUE(Start({"pinloom", "birche", design}));
    // Drawn after the program's windows, as the program's own are.
    auto drawCases = [&] {
        draw_main_frame();
        for (const auto& c : cases) {
            if (std::string(c.name) == "Validation") continue;  // the program's own
            ImGui::Begin(c.name);
            ImGui::Dummy(ImVec2(2000, 2000));
            ImGui::End();
        }
    };
    for (int i = 0; i < 4; i++) ui.Frame(drawCases);
    const float room = 720 - views_top();
    size_t n;
    const std::string written = ImGui::SaveIniSettingsToMemory(&n);
    for (const auto& c : cases) {
        const ImGuiWindow* w = ImGui::FindWindowByName(c.name);
        ASSERT_TRUE(w) << c.name;
        EXPECT_LE(w->Size.x, 1280) << c.name;
        EXPECT_LE(w->Size.y, room) << c.name;
        EXPECT_GE(w->Pos.x, 0) << c.name;
        EXPECT_GE(w->Pos.y, views_top()) << c.name;
        EXPECT_LE(w->Pos.y + w->Size.y, 720) << c.name;
        int width = 0, height = 0;
        const size_t at = written.find(std::string("[Window][") + c.name + "]\n");
        ASSERT_NE(at, std::string::npos) << c.name;
        ASSERT_EQ(sscanf(written.c_str() + written.find("Size=", at), "Size=%d,%d", &width, &height), 2) << c.name;
        EXPECT_LE(width, 1280) << c.name;
        EXPECT_LE(height, room) << c.name;
    }
}

// The screen rectangle of the top view's package with its pins.
static ImRect package_on_screen(const CChip& chip)
{
    ImVec2 size = chip.package->GetSize();
    ImRect r(chip.CanvasToScreen(ImVec2(0, 0)), chip.CanvasToScreen(size));
    for (int i = 0; i < chip.package->pinCount; i++) {
        PackRect p = chip.package->GetPinRect(i);
        r.Add(chip.CanvasToScreen(ImVec2(p.x0, p.y0)));
        r.Add(chip.CanvasToScreen(ImVec2(p.x1, p.y1)));
    }
    return r;
}

// The top view as the design file keeps it.
static std::string written_top_view()
{
    size_t n;
    std::string text = ImGui::SaveIniSettingsToMemory(&n);
    size_t at = text.find("Scale_PinPeripherals=");
    return at == std::string::npos ? "" : text.substr(at, text.find("\nScale_ClockTree", at) - at);
}

// A top view at its default shows the whole package with its pins below the
// tab bar, and a line of text above and below them for their users: the
// tallest package (BirchP's 60 pins) is moved into the default window and
// made that much smaller. While the user has not zoomed or moved it, it fits
// the window of each frame: smaller in a smaller window, and again as before
// when the window grows back; a window of no size leaves it as it was. A fit
// made for a window too small to show the package is not written: the
// design keeps the default, which the next start fits again.
TEST_F(Frame, DefaultTopViewFitsEveryWindow)
{
    ASSERT_TRUE(Start({"pinloom", "birche", design}));
    app().selected_model = 10;
    Run();
    CChip* chip = app().current_chip.get();
    ASSERT_TRUE(chip);
    ASSERT_EQ(chip->package->pinCount, 60);
    const float tabsBottom = 2 * ImGui::GetFrameHeight();
    ImRect r = package_on_screen(*chip);
    const float line = layout_text_size(16 * chip->scalePinPeripherals / 170);
    EXPECT_TRUE(ImRect(0, tabsBottom, 1280, 720).Contains(ImRect(r.Min.x, r.Min.y - line, r.Max.x, r.Max.y + line)))
        << r.Min.x << "," << r.Min.y << " " << r.Max.x << "," << r.Max.y;
    EXPECT_LE(chip->scalePinPeripherals, 170);
    EXPECT_GT(chip->scalePinPeripherals, 160);
    const std::string fitted = written_top_view();
    EXPECT_NE(fitted, "Scale_PinPeripherals=170.000000\nOriginOnWindow_PinPeripherals=100.000000,100.000000");

    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1024, 600);
    Run();
    r = package_on_screen(*chip);
    EXPECT_TRUE(ImRect(0, tabsBottom, 1024, 600).Contains(r))
        << r.Min.x << "," << r.Min.y << " " << r.Max.x << "," << r.Max.y;
    EXPECT_LT(chip->scalePinPeripherals, 160);
    // Still readable: written as it is.
    EXPECT_GT(chip->scalePinPeripherals, 170 * kPinUsersSmallestText);
    EXPECT_NE(written_top_view(), fitted);
    EXPECT_EQ(written_top_view().rfind("Scale_PinPeripherals=1", 0), 0u) << written_top_view();

    // A window too small for the package at the smallest zoom keeps that
    // zoom (the view never goes below what the wheel can reach); the design
    // keeps the default. A screen of no size changes nothing.
    const std::string kDefault = "Scale_PinPeripherals=170.000000\nOriginOnWindow_PinPeripherals=100.000000,100.000000";
    for (ImVec2 size : {ImVec2(200, 150), ImVec2(0, 0)}) {
        io.DisplaySize = size;
        Run();
        EXPECT_FLOAT_EQ(chip->scalePinPeripherals, chip->MinViewScale());
        EXPECT_EQ(written_top_view(), kDefault);
    }
    io.DisplaySize = ImVec2(1280, 720);
    Run();
    EXPECT_EQ(written_top_view(), fitted);

    // Moved by the user, it stays where the user put it.
    io.MouseDown[1] = true;
    io.MousePos = ImVec2(500, 500);
    Run();
    io.MousePos = ImVec2(530, 480);
    Run();
    io.MouseDown[1] = false;
    const float userScale = chip->scalePinPeripherals;
    const ImVec2 userOrigin = chip->originPinPeripherals;
    for (ImVec2 size : {ImVec2(200, 150), ImVec2(1280, 720)}) {
        io.DisplaySize = size;
        Run();
        EXPECT_EQ(chip->scalePinPeripherals, userScale);
        EXPECT_EQ(chip->originPinPeripherals.x, userOrigin.x);
        EXPECT_EQ(chip->originPinPeripherals.y, userOrigin.y);
    }
    // "View > Reset" gives the default, which fits itself again.
    chip->ResetView(0);
    Run();
    EXPECT_EQ(written_top_view(), fitted);
}

TEST_F(Frame, ZoomStopsAtItsLimitsButStillMoves)
{
    ASSERT_TRUE(Start({"pinloom", "birche", design}));
    Run();
    CChip* chip = app().current_chip.get();
    ASSERT_EQ(chip->activeView, 0);  // the top view was drawn last
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[341] = true;  // left control
    io.MousePos = ImVec2(300, 300);
    for (int i = 0; i < 20; i++) RunFrame([&] { io.MouseWheel = 100; });
    EXPECT_FLOAT_EQ(chip->scalePinPeripherals, 170 * 8);
    ImVec2 before = chip->originPinPeripherals;
    RunFrame([&] { io.MouseWheel = 1; });
    EXPECT_FLOAT_EQ(chip->scalePinPeripherals, 170 * 8);
    EXPECT_NE(chip->originPinPeripherals.x, before.x);
    for (int i = 0; i < 40; i++) RunFrame([&] { io.MouseWheel = -100; });
    EXPECT_FLOAT_EQ(chip->scalePinPeripherals, 170.0f / 8);
    io.KeysDown[341] = false;
    EXPECT_FLOAT_EQ(chip->scaleClockTree, 170);
    // Without the control key the wheel does not zoom.
    RunFrame([&] { io.MouseWheel = 5; });
    EXPECT_FLOAT_EQ(chip->scalePinPeripherals, 170.0f / 8);
    // With the clock tree as the active view, that view zooms alone.
    io.KeysDown[341] = true;
    RunFrame([&] {
        chip->activeView = 1;
        io.MouseWheel = 1;
    });
    io.KeysDown[341] = false;
    EXPECT_FLOAT_EQ(chip->scaleClockTree, 172);
    EXPECT_FLOAT_EQ(chip->scalePinPeripherals, 170.0f / 8);
}

TEST_F(Frame, RightDragPansTheActiveView)
{
    ASSERT_TRUE(Start({"pinloom", "birche", design}));
    Run();
    CChip* chip = app().current_chip.get();
    // Where the first frame put the package.
    ImVec2 start = chip->originPinPeripherals;
    ImGuiIO& io = ImGui::GetIO();
    io.MouseDown[1] = true;
    io.MousePos = ImVec2(500, 500);
    Run();
    io.MousePos = ImVec2(530, 480);
    Run();
    io.MouseDown[1] = false;
    Run();
    EXPECT_FLOAT_EQ(chip->originPinPeripherals.x, start.x + 30);
    EXPECT_FLOAT_EQ(chip->originPinPeripherals.y, start.y - 20);
}

TEST_F(Frame, PackageChangeAppliesInitLines)
{
    ASSERT_TRUE(Start({"pinloom", "birche", design}));
    app().init_lines = {"UART1=enableClk=1,"};
    Run();
    EXPECT_TRUE(objects().uart1.enableClk);
    objects().uart1.baud = 300;
    app().selected_model = 9;
    app().change_package_requested = true;
    Run();
    EXPECT_EQ(app().current_chip->modelName, "BirchN");
    EXPECT_EQ(objects().uart1.baud, 115200);
    EXPECT_TRUE(objects().uart1.enableClk);
    // A reset does not apply them.
    app().current_chip->ResetAll();
    EXPECT_FALSE(objects().uart1.enableClk);
}

TEST_F(Frame, SaveKeyWritesTheCodeFileEveryFrame)
{
    ASSERT_TRUE(Start({"pinloom", "birche", design}));
    Run();
    ImGuiIO& io = ImGui::GetIO();
    const fs::path code = dir / "setup_soc.cgen";
    // S alone, or with the right Ctrl key, saves nothing.
    io.KeysDown[83] = true;
    Run();
    io.KeysDown[345] = true;
    Run();
    io.KeysDown[345] = false;
    EXPECT_FALSE(fs::exists(code));
    io.KeysDown[341] = true;
    Run();
    ASSERT_TRUE(fs::exists(code));
    std::ifstream in(code);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, build_code_file());
    EXPECT_EQ(text.rfind("void loom_soc_init(void)\n{\n", 0), 0u);
    fs::remove(code);
    Run();
    EXPECT_TRUE(fs::exists(code));
    io.KeysDown[341] = io.KeysDown[83] = false;
    fs::remove(code);
    Run();
    EXPECT_FALSE(fs::exists(code));
}

// A save in the window that cannot write a file tells it in the "Error"
// window, one file a line; the other file is still written. Dear ImGui asks
// for the save a while after a window moved; Ctrl+S writes the code file.
TEST_F(Frame, ASaveThatFailsIsToldInTheErrorWindow)
{
    ASSERT_TRUE(Start({"pinloom", "birche", design}));
    app().design_file_loaded = true;
    Run();
    ImGuiIO& io = ImGui::GetIO();
    io.IniSavingRate = io.DeltaTime / 2;
    auto saveAfterAMove = [&] {
        ImGui::MarkIniSettingsDirty();
        Run();
        Run();
    };
    const std::string code = (dir / "setup_soc.cgen").string();
    const std::string notAFile = ": it names a folder, not a file";
    fs::remove(design);
    fs::create_directories(design);
    saveAfterAMove();
    EXPECT_TRUE(error_window().show_error_window);
    EXPECT_EQ(error_window().error_text, "cannot write " + design + notAFile);
    EXPECT_EQ(read_file(code), build_code_file());

    error_window() = {};
    fs::remove(code);
    fs::create_directories(code);
    saveAfterAMove();
    EXPECT_EQ(error_window().error_text, "cannot write " + code + notAFile + "\ncannot write " + design + notAFile);

    error_window() = {};
    fs::remove(design);
    saveAfterAMove();
    EXPECT_EQ(error_window().error_text, "cannot write " + code + notAFile);
    EXPECT_NE(read_file(design).find("[Pinloom][BirchK]"), std::string::npos);

    error_window() = {};
    io.KeysDown[341] = io.KeysDown[83] = true;
    Run();
    io.KeysDown[341] = io.KeysDown[83] = false;
    EXPECT_EQ(error_window().error_text, "cannot write " + code + notAFile);
    io.IniSavingRate = 5;
}

// A design file whose design no section the family key reads gives, with a
// section that looks like a design's: -gen writes nothing; a window shows
// the default chip and says why the section was not read, and saves nothing
// over the design and its code until the user changes the chip shown (a
// setting, or the package, even to a model whose defaults read the same) or
// saves it with "Save & Generate". Then the design is saved with it, the
// unread section in its place.
TEST_F(Frame, ADesignThatIsNotReadIsNotReplacedByADefaultChip)
{
    const std::string text =
        "[Window][Validation]\nPos=60,60\nSize=480,480\nCollapsed=0\n\n[Pinloom][BirchP1]\nUART1=baud=600,\n";
    const fs::path code = dir / "setup_soc.cgen";
    std::ofstream(design) << text;
    std::ofstream(code) << "the user's code";
    try {
        Start({"pinloom", "birche", design, "-gen"});
        ADD_FAILURE() << "generated";
    } catch (const StartupError& e) {
        EXPECT_EQ(e.what(), "cannot generate the code of " + design +
                                ": none of its sections is a design that the key birche reads; nothing is written");
    }
    for (const char* action : {"a change", "Save & Generate", "a package change"}) {
        SCOPED_TRACE(action);
        reset_app_state();
        error_window() = {};
        ASSERT_TRUE(Start({"pinloom", "birche", design}));
        EXPECT_EQ(error_window().error_text,
                  design + ": section [Pinloom][BirchP1] was not read (no model of that name); it is kept as it is");
        for (int i = 0; i < 3; i++) Run();
        EXPECT_EQ(finish_app(), 0);
        EXPECT_EQ(read_file(design), text);
        EXPECT_EQ(read_file(code.string()), "the user's code");
        if (action == std::string("Save & Generate")) {
            EXPECT_EQ(write_code_file(), 0);
        } else if (action == std::string("a change")) {
            objects().uart1.baud = 300;
        } else {
            // The test family's BirchL starts as its BirchK does.
            const std::string before = app().current_chip->Save();
            app().selected_model = 7;
            app().change_package_requested = true;
            Run();
            ASSERT_EQ(app().current_chip->modelName, "BirchL");
            ASSERT_EQ(app().current_chip->Save(), before);
        }
        EXPECT_EQ(finish_app(), 0);
        const std::string saved = read_file(design);
        EXPECT_NE(saved.find("Collapsed=0\n\n[Pinloom][BirchP1]\nUART1=baud=600,\n\n"), std::string::npos) << saved;
        EXPECT_NE(saved.find("[Pinloom][" + app().current_chip->modelName + "]\n" + app().current_chip->Save()),
                  std::string::npos)
            << saved;
        EXPECT_EQ(read_file(code.string()), build_code_file());
        std::ofstream(design) << text;
        std::ofstream(code) << "the user's code";
    }
}

// A save never writes over a design or code file that another program
// changed since this window read it or last saved it: the window's design
// and code go beside them, under names the message gives, and both files
// stay as the other program left them. A change of either file counts for
// both; so does one met by "Save & Generate". A window whose design is the
// one it last saved has nothing to keep: it only says so.
TEST_F(Frame, AnotherProgramsSaveIsNotWrittenOver)
{
    const std::string code = (dir / "setup_soc.cgen").string();
    const std::string pid = std::to_string(getpid());
    const std::string designBeside = (dir / ("design.window-" + pid + ".ini")).string();
    const std::string codeBeside = (dir / ("setup_soc.window-" + pid + ".cgen")).string();
    const struct {
        std::string changed;
        bool savedBefore;  // this window saved the files before the other program did
        bool codeOnly;     // the save is "Save & Generate"
        bool ownChange;    // this window changed the design since
    } cases[] = {{design, false, false, true},
                 {code, true, false, true},
                 {design, true, true, true},
                 {design, true, false, false},
                 {code, true, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.changed + (c.savedBefore ? ", saved before" : "") + (c.codeOnly ? ", Save & Generate" : "") +
                     (c.ownChange ? "" : ", no change of its own"));
        std::ofstream(design) << "[Pinloom][BirchK]\n";
        std::ofstream(code) << "old code";
        reset_app_state();
        ASSERT_TRUE(Start({"pinloom", "birche", design}));
        Run();
        if (c.savedBefore) ASSERT_EQ(finish_app(), 0);
        if (c.ownChange) objects().uart1.baud = 300;
        std::ofstream(c.changed) << "another program's";
        const std::string designThen = read_file(design), codeThen = read_file(code);
        if (c.codeOnly)
            EXPECT_EQ(write_code_file(), c.ownChange ? -1 : 0);
        else
            EXPECT_EQ(finish_app(), c.ownChange ? 1 : 0);
        const std::string since =
            c.changed + " was changed by another program since this window " + (c.savedBefore ? "saved" : "read") + " it";
        if (c.ownChange) {
            EXPECT_EQ(app().write_errors,
                      std::vector<std::string>{since + ": " + design + " and " + code +
                                               " are left as they are, and this window's design and code are saved as " +
                                               designBeside + " and " + codeBeside});
            EXPECT_NE(read_file(designBeside).find("[Pinloom][BirchK]\n" + app().current_chip->Save()),
                      std::string::npos);
            EXPECT_EQ(read_file(codeBeside), build_code_file());
        } else {
            EXPECT_EQ(app().write_errors, std::vector<std::string>{});
            EXPECT_EQ(app().save_notes, std::vector<std::string>{since + ", and this window changed nothing: " + design +
                                                                 " and " + code + " are left as they are"});
            EXPECT_FALSE(fs::exists(designBeside));
            EXPECT_FALSE(fs::exists(codeBeside));
        }
        EXPECT_EQ(read_file(design), designThen);
        EXPECT_EQ(read_file(code), codeThen);
        fs::remove(designBeside);
        fs::remove(codeBeside);
    }
}

// Names beside the files that are taken already (a copy of an earlier
// conflict, a file of another session with the same process number) are
// never written over: the design and code go to the first number at which
// both names are free, and the message names those.
TEST_F(Frame, KeptCopiesBesideTheFilesAreNeverWrittenOver)
{
    const std::string code = (dir / "setup_soc.cgen").string();
    const std::string pid = std::to_string(getpid());
    auto beside = [&](const char* stem, const char* ext, const std::string& turn) {
        return (dir / (stem + (".window-" + pid) + turn + ext)).string();
    };
    // Taken: the design's first and second names, and the code's third.
    const std::vector<std::string> taken = {beside("design", ".ini", ""), beside("design", ".ini", "-2"),
                                            beside("setup_soc", ".cgen", "-3")};
    for (const std::string& t : taken) std::ofstream(t) << "kept " << t;
    std::ofstream(design) << "[Pinloom][BirchK]\n";
    std::ofstream(code) << "old code";
    ASSERT_TRUE(Start({"pinloom", "birche", design}));
    Run();
    objects().uart1.baud = 300;
    std::ofstream(design) << "another program's";
    EXPECT_EQ(finish_app(), 1);
    ASSERT_EQ(app().write_errors.size(), 1u);
    EXPECT_NE(app().write_errors[0].find("are saved as " + beside("design", ".ini", "-4") + " and " +
                                         beside("setup_soc", ".cgen", "-4")),
              std::string::npos)
        << app().write_errors[0];
    for (const std::string& t : taken) EXPECT_EQ(read_file(t), "kept " + t);
    EXPECT_FALSE(fs::exists(beside("design", ".ini", "-3")));
    EXPECT_EQ(read_file(beside("setup_soc", ".cgen", "-4")), build_code_file());
}
