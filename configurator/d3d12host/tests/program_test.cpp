// pinloom-d3d12, the Direct3D 12 build, under Wine on a private X server:
// it writes the OpenGL build's files, draws the OpenGL build's top view,
// and answers Alt, resizing, minimising and closing as the Win32 host must.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "window_checks.h"  // after gtest: Xlib's macros clash with its names
#include "window_sessions.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kTitle = "Pinloom (v0.9.33)";

// The clear colour (0.35 grey) alone is not a drawn frame; the menu bar's
// colour is part of every frame of the main window.
bool shows_the_main_window(const Image& image)
{
    return image.count(0x242424, 1) > 1000 && image.count(0x000000) < image.width * image.height / 2;
}

// Rows of the menu bar at the top of the window.
int menu_bar_height(const Image& image)
{
    int rows = 0;
    while (rows < image.height && image.at(image.width - 40, rows) == 0x242424) ++rows;
    return rows;
}

struct PinloomD3D12 : ::testing::Test {
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("pinloom-d3d12-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        for (const char* build : {"gl", "d3d12"}) {
            fs::create_directories(dir / build);
            fs::copy_file(fs::path(TEST_DATA) / "birchp_design.ini", dir / build / "design.ini");
        }
    }
    void TearDown() override { fs::remove_all(dir); }

    Process start_d3d12(const XSession& x, std::vector<std::string> args, std::vector<std::string> env = {})
    {
        args.insert(args.begin(), PINLOOM_D3D12);
        env.push_back("LP_NUM_THREADS=1");
        return x.spawn(args, env, (dir / "d3d12").string(), (dir / "d3d12.log").string());
    }
    std::string log() { return read_file(dir / "d3d12.log"); }

    fs::path dir;
};

TEST_F(PinloomD3D12, GenerationWritesTheOpenGLBuildsFilesAndPresentsItsLastFrame)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    Process gl = x.spawn({PINLOOM_GL, "birche", "design.ini", "-gen"}, {"ASAN_OPTIONS=detect_leaks=0"},
                         (dir / "gl").string());
    ASSERT_EQ(gl.wait(kWineStep), 0);

    Process d3d12 = start_d3d12(x, {"birche", "design.ini", "-gen"});
    const Window window = x.wait_for_window(kTitle, kWineStart);
    ASSERT_NE(window, 0u) << log();
    DamageWatch drawing(x.display(), window);
    ASSERT_EQ(d3d12.wait(kWineStart), 0) << log();
    // The one frame, the one that asked to end, reached the window.
    EXPECT_TRUE(drawing.wait_for_drawing(1s)) << "the last frame was not presented";

    for (const char* file : {"design.ini", "setup_soc.cgen"})
        EXPECT_EQ(read_file(dir / "d3d12" / file), read_file(dir / "gl" / file)) << file;
    EXPECT_NE(read_file(dir / "d3d12" / "setup_soc.cgen").find("void loom_setup_peripherals(void)"),
              std::string::npos);
}

// Wine's server kills a process whose exit takes longer than half a second
// once its last thread has ended, as it may on a heavily loaded machine: the
// program still ends with its own exit code.
TEST_F(PinloomD3D12, ASlowExitStillEndsWithTheProgramsCode)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    std::ofstream(dir / "d3d12" / "main.c") << "int main(void) { return 0; }\n";
    const struct {
        std::vector<std::string> args;
        int code;
    } cases[] = {{{"birche", "design.ini", "-gen"}, 0}, {{"birche", "main.c", "-gen"}, 2}};
    for (const auto& c : cases) {
        Process d3d12 = start_d3d12(x, c.args, {"LD_PRELOAD=" SLOW_EXIT});
        EXPECT_EQ(d3d12.wait(kWineStart), c.code) << log();
    }
    EXPECT_NE(read_file(dir / "d3d12" / "setup_soc.cgen").find("void loom_setup_peripherals(void)"), std::string::npos);
}

TEST_F(PinloomD3D12, WithoutAFamilyTheWindowClosesAtOnce)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    Process d3d12 = start_d3d12(x, {});
    EXPECT_EQ(d3d12.wait(kWineStart), 0) << log();
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "d3d12"), fs::directory_iterator()), 1);
}

// A design path that cannot be read as a file, a file that holds no design
// or UTF-16 text, ends the program at start, in generation and with its
// window, with the OpenGL build's message and exit code, and nothing is
// written; so does generation from a design none of whose sections is read.
TEST_F(PinloomD3D12, AnUnreadableDesignPathEndsTheProgram)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    fs::create_directories(dir / "d3d12" / "designs");
    const char* const kNoDesign =
        "pinloom: cannot read design file main.c: it is not a design (it has no [Pinloom], [Pinloom state] or "
        "[Window] section)";
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"birche", "designs/", "-gen"}, "pinloom: cannot read design file designs/: it names a folder, not a file"},
        {{"birche", "/dev/zero"}, "pinloom: cannot read design file /dev/zero: it is a device, not a file"},
        // A link into a folder that does not exist: it could never be saved.
        {{"birche", "dangling.ini"}, "pinloom: cannot read design file dangling.ini: No such file or directory"},
        // A file that holds no design, named by a slip: saving would replace it.
        {{"birche", "main.c", "-gen"}, kNoDesign},
        {{"birche", "main.c"}, kNoDesign},
        {{"birche", "wide.ini"},
         "pinloom: cannot read design file wide.ini: it is UTF-16, which Pinloom does not read; save it as UTF-8"},
        // A design whose header has a typo: generation writes nothing.
        {{"birche", "typo.ini", "-gen"},
         "pinloom: typo.ini: section [Pinloom][BirchP1] was not read (no model of that name); it is kept as it "
         "is\npinloom: cannot generate the code of typo.ini: none of its sections is a design that the key birche "
         "reads; nothing is written\n"},
    };
    std::ofstream(dir / "d3d12" / "wide.ini", std::ios::binary) << std::string("\xFF\xFE[\0P\0i\0n\0]\0", 12);
    std::ofstream(dir / "d3d12" / "typo.ini") << "[Pinloom][BirchP1]\nUART1=baud=600,\n";
    fs::create_symlink("missing/design.ini", dir / "d3d12" / "dangling.ini");
    const std::string source = "int main(void)\n{\n    return 0;\n}\n";
    std::ofstream(dir / "d3d12" / "main.c") << source;
    for (const auto& c : cases) {
        Process d3d12 = start_d3d12(x, c.args);
        EXPECT_EQ(d3d12.wait(kWineStart), 2) << log();
        EXPECT_NE(log().find(c.message), std::string::npos) << log();
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "d3d12"), fs::directory_iterator()), 6);
    EXPECT_EQ(read_file(dir / "d3d12" / "design.ini"), read_file(fs::path(TEST_DATA) / "birchp_design.ini"));
    EXPECT_EQ(read_file(dir / "d3d12" / "main.c"), source);
    EXPECT_EQ(read_file(dir / "d3d12" / "typo.ini"), "[Pinloom][BirchP1]\nUART1=baud=600,\n");
    EXPECT_FALSE(fs::exists(dir / "d3d12" / "missing"));
}

// A file size limit (ulimit -f, as a full disk) with the signal it sends at
// its default, set on the running program (Wine itself does not start under
// one): the save at the end that passes it (the design's, here) is told, as
// in the OpenGL build, with the code file that now goes with the design that
// was not saved; the design stays whole, the code file is written, and
// nothing is left beside them.
TEST_F(PinloomD3D12, AFileSizeLimitIsToldAndTheDesignStaysWhole)
{
    XSession x(1440, 960);
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    Process gl =
        x.spawn({PINLOOM_GL, "birche", "design.ini", "-gen"}, {"ASAN_OPTIONS=detect_leaks=0"}, (dir / "gl").string());
    ASSERT_EQ(gl.wait(kWineStep), 0);
    ASSERT_GT(read_file(dir / "gl" / "design.ini").size(), 4000u);
    ASSERT_LT(read_file(dir / "gl" / "setup_soc.cgen").size(), 4000u);

    Process d3d12 = start_d3d12(x, {"birche", "design.ini"});
    const Window window = x.wait_for_window(kTitle, kWineStart);
    ASSERT_NE(window, 0u) << log();
    // A frame drawn: the program has started, and the limit meets the save
    // at the end.
    ASSERT_TRUE(DamageWatch(x.display(), window).wait_for_drawing(kWineStart)) << log();
    // (prlimit comes with util-linux, which every Debian system has.)
    ASSERT_EQ(x.spawn({"prlimit", "--pid", std::to_string(d3d12.pid), "--fsize=4000"}).wait(kWineStep), 0);
    x.close(window);
    EXPECT_EQ(d3d12.wait(kWineStart), 1) << log();
    // The file asked for, never the new file beside it that is gone.
    EXPECT_EQ(log(),
              "pinloom: cannot write design.ini: File too large\n"
              "pinloom: setup_soc.cgen now holds the code of the design that could not be saved as design.ini\n");
    EXPECT_EQ(read_file(dir / "d3d12" / "design.ini"), read_file(fs::path(TEST_DATA) / "birchp_design.ini"));
    EXPECT_EQ(read_file(dir / "d3d12" / "setup_soc.cgen"), read_file(dir / "gl" / "setup_soc.cgen"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "d3d12"), fs::directory_iterator()), 2);
}

// Memory runs out while a large design is read, in generation and with the
// window shown: the error nobody catches ends the program with its message
// and a non-zero exit code, as it does the OpenGL build, and nothing is
// written.
TEST_F(PinloomD3D12, AnErrorItCannotHandleEndsTheProgram)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    // 20 MiB of empty lines: a design the program reads.
    const std::string large(20u << 20, '\n');
    std::ofstream(dir / "d3d12" / "large.ini") << large;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"birche", "large.ini", "-gen"}, std::vector<std::string>{"birche", "large.ini"}}) {
        Process d3d12 = start_d3d12(x, args, {"LD_PRELOAD=" LOW_MEMORY});
        EXPECT_EQ(d3d12.wait(kWineStart), 3) << log();
        EXPECT_NE(log().find("pinloom: the program ends on an error it cannot handle: std::bad_alloc\n"),
                  std::string::npos)
            << log();
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "d3d12"), fs::directory_iterator()), 2);
    EXPECT_EQ(read_file(dir / "d3d12" / "large.ini"), large);
}

TEST_F(PinloomD3D12, TheWindowDrawsTheTopViewAndFollowsTheUser)
{
    // A screen that holds the whole window, which Wine places at (100, 100)
    // at its 1280 x 800 size: no window manager maximises it here.
    XSession x(1440, 960);
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    // A top view of the design's own: the default one is fitted to each
    // window, and the two windows differ in height.
    for (const char* build : {"gl", "d3d12"})
        std::ofstream(dir / build / "design.ini", std::ios::app)
            << "\n[Pinloom state][BirchP]\nScale_PinPeripherals=170.000000\n"
               "OriginOnWindow_PinPeripherals=100.000000,90.000000\n";

    // The OpenGL build's picture of the same design.
    Image gl_image;
    {
        Process gl = x.spawn({PINLOOM_GL, "birche", "design.ini"}, {"ASAN_OPTIONS=detect_leaks=0"},
                             (dir / "gl").string());
        const Window window = x.wait_for_window(kTitle, kWineStep);
        ASSERT_NE(window, 0u);
        DamageWatch drawing(x.display(), window);
        ASSERT_TRUE(wait_for_stable_image(x, window, drawing, shows_the_main_window, &gl_image, kWineStep));
        x.close(window);
        ASSERT_EQ(gl.wait(kWineStep), 0);
    }

    Process d3d12 = start_d3d12(x, {"birche", "design.ini"});
    const Window window = x.wait_for_window(kTitle, kWineStart);
    ASSERT_NE(window, 0u) << log();
    DamageWatch drawing(x.display(), window);
    Image image;
    ASSERT_TRUE(wait_for_stable_image(x, window, drawing, shows_the_main_window, &image, kWineStart)) << log();
    // Shown maximised (a window manager would make it fill the screen).
    EXPECT_TRUE(x.has_net_wm_state(window, "_NET_WM_STATE_MAXIMIZED_VERT"));
    EXPECT_TRUE(x.has_net_wm_state(window, "_NET_WM_STATE_MAXIMIZED_HORZ"));

    // Same layout as the OpenGL build: menu, tabs, validation window, the
    // package's left pins and the first peripheral boxes.
    // (The OpenGL window is 720 pixels high, and its bottom edge differs.)
    EXPECT_LT(Image::difference(image.crop(0, 0, 640, 680), gl_image.crop(0, 0, 640, 680), 24), 0.01);
    EXPECT_EQ(menu_bar_height(image), 22);
    const Image menu = image.crop(0, 0, 400, 60);

    EXPECT_TRUE(keyboard_opens_no_window_menu(x, window)) << "a window menu opened";
    EXPECT_TRUE(drawing.wait_for_drawing(kWineStep)) << "the frame loop stopped";

    // A real resize: the buffers follow it, so the picture is not stretched,
    // and the program draws the new size.
    ASSERT_TRUE(x.xdotool({"windowsize", std::to_string(window), "1000", "640"}));
    ASSERT_TRUE(wait_for_stable_image(
        x, window, drawing, [](const Image& i) { return i.width == 1000 && i.height == 640 && shows_the_main_window(i); },
        &image, kWineStep));
    EXPECT_LT(Image::difference(image.crop(0, 0, 400, 60), menu, 8), 0.002) << "stretched";
    // The main window reaches into the bottom right corner (stretched, it
    // would end at four fifths of the size).
    EXPECT_GT(image.crop(900, 560, 90, 70).count(0x282828, 2), 2000) << "the new area is not drawn";

    // Minimised: no frames; restored: drawing again at the window's size.
    // Wine shows nothing of an iconic window whether the program renders or
    // not; that it pauses shows in its CPU time, which rendering with the
    // software renderer fills.
    const double shown_cpu = cpu_seconds_during(d3d12.pid, 1s);
    EXPECT_TRUE(minimise_until_still(x, drawing, window)) << "still drawing while minimised";
    const double minimised_cpu = cpu_seconds_during(d3d12.pid, 1s);
    EXPECT_GT(shown_cpu, 0.0);
    EXPECT_LT(minimised_cpu, shown_cpu / 4) << "still rendering while minimised";
    EXPECT_TRUE(restore_until_drawn(x, drawing, window, kWineStep)) << "not drawing after restore";
    ASSERT_TRUE(wait_for_stable_image(x, window, drawing, shows_the_main_window, &image, kWineStep));
    EXPECT_LT(Image::difference(image.crop(0, 0, 400, 60), menu, 8), 0.002) << "stretched after restore";

    // Closing writes the design and ends with 0.
    x.close(window);
    EXPECT_EQ(d3d12.wait(kWineStart), 0) << log();
    EXPECT_NE(read_file(dir / "d3d12" / "design.ini").find("[Pinloom][BirchP]\nADC="), std::string::npos);
}

// View values that the views cannot show are not taken: both views draw,
// and the design keeps the views it had.
TEST_F(PinloomD3D12, ViewValuesThatCannotBeShownAreNotTaken)
{
    std::ofstream(dir / "d3d12" / "design.ini")
        << "[Pinloom][BirchK]\n\n[Pinloom state][BirchK]\nScale_PinPeripherals=200\nScale_ClockTree=300\n"
           "OriginOnWindow_PinPeripherals=40,60\nOriginOnWindow_ClockTree=-20,30\nScale_PinPeripherals=1e30\n"
           "OriginOnWindow_PinPeripherals=1e30,5\n"
           "Scale_ClockTree=0.00001\nOriginOnWindow_ClockTree=nan,nan\n";
    XSession x(1440, 960);
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    Process d3d12 = start_d3d12(x, {"birche", "design.ini"});
    const Window window = x.wait_for_window(kTitle, kWineStart);
    ASSERT_NE(window, 0u) << log();
    DamageWatch drawing(x.display(), window);
    Image top, tree;
    ASSERT_TRUE(wait_for_stable_image(x, window, drawing, shows_the_main_window, &top, kWineStart)) << log();
    // The "Clock Tree" tab, right of "Top View" under the menu bar.
    ASSERT_TRUE(x.xdotool({"mousemove", "--window", std::to_string(window), "132", "38", "click", "1"}));
    ASSERT_TRUE(wait_for_stable_image(x, window, drawing, shows_the_main_window, &tree, kWineStep)) << log();
    EXPECT_GT(Image::difference(top.crop(0, 24, 200, 24), tree.crop(0, 24, 200, 24), 8), 0.2)
        << "the clock tree is not shown";

    x.close(window);
    EXPECT_EQ(d3d12.wait(kWineStart), 0) << log();
    // The view the design gives when read again: the last line of each key
    // in the view section.
    const std::string design = read_file(dir / "d3d12" / "design.ini");
    const size_t start = design.find("[Pinloom state][BirchK]\n");
    ASSERT_NE(start, std::string::npos) << design;
    std::map<std::string, std::string> last;
    std::istringstream section(design.substr(start + 24));
    for (std::string line; std::getline(section, line) && !line.empty() && line[0] != '[';)
        last[line.substr(0, line.find('='))] = line;
    for (const char* line : {"Scale_PinPeripherals=200.000000", "OriginOnWindow_PinPeripherals=40.000000,60.000000",
                             "Scale_ClockTree=300.000000", "OriginOnWindow_ClockTree=-20.000000,30.000000"})
        EXPECT_EQ(last[std::string(line).substr(0, std::string(line).find('='))], line) << design;
}

// The validation window kept above the window's corner by the design file
// shows below the menu and tab bars, as in the OpenGL build; made 1 x 1 pixel
// and then larger again, the window has it there again; the design file
// keeps where it is.
TEST_F(PinloomD3D12, TitleBarsStayInsideTheMainWindow)
{
    std::ofstream(dir / "d3d12" / "design.ini")
        << "[Window][Validation]\nPos=-18,-18\nSize=480,480\nCollapsed=0\n\n[Pinloom][BirchK]\n";
    XSession x(1440, 960);
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    Process d3d12 = start_d3d12(x, {"birche", "design.ini"});
    const Window window = x.wait_for_window(kTitle, kWineStart);
    ASSERT_NE(window, 0u) << log();
    DamageWatch drawing(x.display(), window);
    Image image;
    ASSERT_TRUE(wait_for_stable_image(x, window, drawing, shows_the_main_window, &image, kWineStart)) << log();
    // No other window covers the menu bar's left part ("Design View Help")
    // nor the tabs: the menu bar's colour fills most of the one, the clear
    // colour most of the row of the other.
    auto menu_and_tabs_uncovered = [](const Image& i) {
        const Image menu = i.crop(0, 2, 300, 14), tabs = i.crop(0, 26, 400, 20);
        return menu.count(0x242424, 1) > menu.width * menu.height * 3 / 4 &&
               tabs.count(0x595959, 2) > tabs.width * tabs.height / 2;
    };
    EXPECT_TRUE(menu_and_tabs_uncovered(image)) << "the validation window covers the menu or the tabs";

    ASSERT_TRUE(x.xdotool({"windowsize", std::to_string(window), "1", "1"}));
    drawing.reset();
    EXPECT_TRUE(drawing.wait_for_drawing(kWineStep)) << "nothing drawn at 1 x 1";
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(x.xdotool({"windowsize", std::to_string(window), "1280", "800"}));
    ASSERT_TRUE(wait_for_stable_image(
        x, window, drawing, [](const Image& i) { return i.width == 1280 && shows_the_main_window(i); }, &image,
        kWineStep))
        << log();
    EXPECT_TRUE(menu_and_tabs_uncovered(image)) << "the validation window covers the menu or the tabs";

    x.close(window);
    EXPECT_EQ(d3d12.wait(kWineStart), 0) << log();
    EXPECT_NE(read_file(dir / "d3d12" / "design.ini").find("[Window][Validation]\nPos=0,56\n"), std::string::npos)
        << read_file(dir / "d3d12" / "design.ini");
}

// A window of this build and one of the OpenGL build on one design at
// once, closed in either order: the second, whose design was reset, neither
// writes over the first one's save nor loses its own design, which goes
// beside the files, and says so.
TEST_F(PinloomD3D12, TwoWindowsNeverWriteOverEachOther)
{
    XSession x(2600, 960);
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    for (const bool d3d12First : {false, true}) {
        SCOPED_TRACE(d3d12First ? "this build closes first" : "the OpenGL build closes first");
        fs::copy_file(fs::path(TEST_DATA) / "birchp_design.ini", dir / "d3d12" / "design.ini",
                      fs::copy_options::overwrite_existing);
        fs::remove(dir / "d3d12" / "setup_soc.cgen");
        Process gl = x.spawn({PINLOOM_GL, "birche", "design.ini"}, {"ASAN_OPTIONS=detect_leaks=0"},
                             (dir / "d3d12").string(), (dir / "gl.log").string());
        const Window glWindow = x.wait_for_window(kTitle, kWineStep);
        ASSERT_NE(glWindow, 0u);
        Process d3d12 = start_d3d12(x, {"birche", "design.ini"});
        // The other window of that title.
        Window d3d12Window = 0;
        for (auto until = std::chrono::steady_clock::now() + kWineStart;
             !d3d12Window && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(100ms))
            for (Window w : x.mapped_top_level_windows()) {
                char* name = nullptr;
                if (w != glWindow && XFetchName(x.display(), w, &name) && name) {
                    if (kTitle == std::string(name)) d3d12Window = w;
                    XFree(name);
                }
            }
        ASSERT_NE(d3d12Window, 0u) << log();
        // The one that closes first aside; the other stays where the user
        // works on it.
        ASSERT_TRUE(x.xdotool({"windowmove", std::to_string(d3d12First ? d3d12Window : glWindow), "1300", "0"}));
        for (Window w : {d3d12Window, glWindow}) {
            DamageWatch drawing(x.display(), w);
            Image image;
            ASSERT_TRUE(wait_for_stable_image(x, w, drawing, shows_the_main_window, &image, kWineStart)) << log();
        }
        Process& second = d3d12First ? gl : d3d12;
        const std::string pid = std::to_string(second.pid);
        // The one that closes second changed its design: it has something
        // of its own to keep (one that changed nothing keeps nothing).
        reset_design(x, d3d12First ? glWindow : d3d12Window);
        x.close(d3d12First ? d3d12Window : glWindow);
        EXPECT_EQ((d3d12First ? d3d12 : gl).wait(kWineStart), 0) << log();
        const std::string design = read_file(dir / "d3d12" / "design.ini");
        x.close(d3d12First ? glWindow : d3d12Window);
        EXPECT_EQ(second.wait(kWineStart), 1) << log();
        EXPECT_EQ(read_file(dir / "d3d12" / "design.ini"), design);
        EXPECT_NE(read_file(dir / (d3d12First ? "gl.log" : "d3d12.log"))
                      .find("pinloom: design.ini was changed by another program since this window read it: "
                            "design.ini and setup_soc.cgen are left as they are, and this window's design and code "
                            "are saved as design.window-" +
                            pid + ".ini and setup_soc.window-" + pid + ".cgen\n"),
                  std::string::npos)
            << log();
        EXPECT_NE(read_file(dir / "d3d12" / ("design.window-" + pid + ".ini")).find("[Pinloom][BirchP]\nADC="),
                  std::string::npos);
        EXPECT_NE(read_file(dir / "d3d12" / ("setup_soc.window-" + pid + ".cgen")).find("loom_setup_peripherals"),
                  std::string::npos);
    }
}

// SIGINT, SIGTERM and SIGHUP end a window session as the close button does,
// whose handlers a Wine program installs as any Linux program
// (window_sessions.h). CI runs SIGINT twice in a row after a change (Wine's
// own handler of SIGINT is the one replaced); PINLOOM_SWEEP=all every case.
TEST_F(PinloomD3D12, AStopSignalEndsASessionAsTheCloseButtonDoes)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    const char* sweep = getenv("PINLOOM_SWEEP");
    const bool all = sweep && std::string(sweep) == "all";
    // PINLOOM_D3D12_PROGRAM runs the sweep on another build.
    const char* other = getenv("PINLOOM_D3D12_PROGRAM");
    const stops::Program p{{other ? other : PINLOOM_D3D12, "birche"}, {"LP_NUM_THREADS=1"}, kWineStart, kTitle};
    const stops::CodeOf codeOf = [&](const std::string& design) {
        std::ofstream(dir / "gl" / "design.ini") << design;
        Process gl = x.spawn({PINLOOM_GL, "birche", "design.ini", "-gen"}, {}, (dir / "gl").string());
        gl.wait(kWineStep);
        return read_file(dir / "gl" / "setup_soc.cgen");
    };
    const stops::Figures f = stops::sweep(x, p, read_file(dir / "d3d12" / "design.ini"), codeOf, dir / "sessions",
                                          all ? 0 : 9, all ? 1 : 12);
    std::cout << "stop signals: " << f.cases << " of " << f.of << " cases, " << f.failed << " failed, " << f.seconds
              << " s\n";
    for (const std::string& failure : f.failures) ADD_FAILURE() << failure;
}

// The top view as the design file keeps it.
std::string kept_top_view(const std::string& design)
{
    const size_t at = design.find("Scale_PinPeripherals=");
    return at == std::string::npos ? "" : design.substr(at, design.find("\nScale_ClockTree", at) - at);
}

// The default top view fits the window it is drawn in: made 200 x 150 and
// then as large as before, and minimised and restored, the window shows the
// package as it did at first; closed while small, the design keeps the
// default view, which the next start fits again.
TEST_F(PinloomD3D12, TheDefaultTopViewFitsTheWindowAgain)
{
    std::ofstream(dir / "d3d12" / "design.ini")
        << "[Window][Validation]\nPos=60,60\nSize=480,480\nCollapsed=0\n\n[Pinloom][BirchK]\n";
    XSession x(1440, 960);
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    Process d3d12 = start_d3d12(x, {"birche", "design.ini"});
    const Window window = x.wait_for_window(kTitle, kWineStart);
    ASSERT_NE(window, 0u) << log();
    DamageWatch drawing(x.display(), window);
    Image first, image;
    ASSERT_TRUE(wait_for_stable_image(x, window, drawing, shows_the_main_window, &first, kWineStart)) << log();
    int width = 0, height = 0;
    x.size_of(window, &width, &height);
    auto resize = [&](int w, int h) {
        static int wanted_w, wanted_h;
        wanted_w = w, wanted_h = h;
        return x.xdotool({"windowsize", std::to_string(window), std::to_string(w), std::to_string(h)}) &&
               wait_for_stable_image(
                   x, window, drawing,
                   [](const Image& i) {
                       return i.width == wanted_w && i.height == wanted_h && shows_the_main_window(i);
                   },
                   &image, kWineStep);
    };
    ASSERT_TRUE(resize(200, 150)) << log();
    ASSERT_TRUE(resize(width, height)) << log();
    EXPECT_LT(Image::difference(image, first, 8), 0.001) << "the package is not shown as at first";
    ASSERT_TRUE(minimise_until_still(x, drawing, window));
    ASSERT_TRUE(restore_until_drawn(x, drawing, window, kWineStep));
    ASSERT_TRUE(wait_for_stable_image(x, window, drawing, shows_the_main_window, &image, kWineStep));
    EXPECT_LT(Image::difference(image, first, 8), 0.001) << "the package is not shown as at first";
    ASSERT_TRUE(resize(200, 150)) << log();
    x.close(window);
    EXPECT_EQ(d3d12.wait(kWineStart), 0) << log();
    EXPECT_EQ(kept_top_view(read_file(dir / "d3d12" / "design.ini")),
              "Scale_PinPeripherals=170.000000\nOriginOnWindow_PinPeripherals=100.000000,100.000000");
}

TEST_F(PinloomD3D12, AtOneAndAHalfTimesTheDpiTheWindowAndTheStyleGrow)
{
    // A prefix of its own whose screen has 144 DPI (150 %): the suite's
    // prefix linked file by file, its registry copied and changed.
    const fs::path prefix = dir / "prefix";
    XSession x(2200, 1500);
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    ASSERT_EQ(x.spawn({"cp", "-al", WINEPREFIX_DIR, prefix.string()}).wait(kWineStep), 0);
    for (const char* reg : {"system.reg", "user.reg", "userdef.reg"}) {
        fs::remove(prefix / reg);
        fs::copy_file(fs::path(WINEPREFIX_DIR) / reg, prefix / reg);
    }
    const std::vector<std::string> env = {"WINEPREFIX=" + prefix.string(), "WINEDEBUG=-all",
                                          "WINEDLLOVERRIDES=mscoree,mshtml=;winedbg.exe=d", "LP_NUM_THREADS=1"};
    // Whatever happens below, the prefix's Wine server ends with the test.
    struct ServerStop {
        const XSession& x;
        const std::vector<std::string>& env;
        ~ServerStop() { x.spawn({"wineserver", "-k"}, env).wait(kWineStep); }
    } server_stop{x, env};
    ASSERT_EQ(x.spawn({"wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                       "/d", "144", "/f"},
                      env)
                  .wait(kWineStart),
              0);

    Process d3d12 = x.spawn({PINLOOM_D3D12, "birche", "design.ini"}, env, (dir / "d3d12").string(),
                            (dir / "d3d12.log").string());
    const Window window = x.wait_for_window(kTitle, kWineStart);
    ASSERT_NE(window, 0u) << log();
    DamageWatch drawing(x.display(), window);
    Image image;
    ASSERT_TRUE(wait_for_stable_image(x, window, drawing, shows_the_main_window, &image, kWineStart)) << log();
    // Made at 1920 x 1200 (no window manager maximises it here); its client
    // area is that less the frame.
    int width = 0, height = 0;
    x.size_of(window, &width, &height);
    EXPECT_GT(width, 1880);
    EXPECT_LE(width, 1920);
    EXPECT_GT(height, 1140);
    EXPECT_LE(height, 1200);
    // Style sizes and fonts one and a half times: the menu bar is 32 rows
    // high where it is 22.
    EXPECT_NEAR(menu_bar_height(image), 32, 1);

    x.close(window);
    EXPECT_EQ(d3d12.wait(kWineStart), 0) << log();
}

}  // namespace
