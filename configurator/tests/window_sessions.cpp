#include "window_sessions.h"

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "window_checks.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The window once it has been drawn three times over without a change.
static Image still_image(const XSession& x, Window window, DamageWatch& drawing)
{
    Image image;
    wait_for_stable_image(x, window, drawing, [](const Image&) { return true; }, &image, 120s);
    return image;
}

// The window still again after it has shown a change from `before`.
static Image changed_image(const XSession& x, Window window, DamageWatch& drawing, const Image& before)
{
    for (auto until = std::chrono::steady_clock::now() + 120s;
         x.grab(window).pixels == before.pixels && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(20ms)) {
    }
    return still_image(x, window, drawing);
}

// A click at (x, y) in the window. The program takes the pointer and the
// button as they are at each frame (a press and a release between two
// frames are lost, a release after the pointer moved on falls elsewhere),
// so each step waits for the window: until it shows the item under the
// pointer lit, then for three frames drawn with the button held (a menu
// item looks the same held), then until it shows what the click did
// (`releaseShows`: an item that acts when the button is released) or, for
// one that acted when pressed, until it is still.
static void click(const XSession& x, Window window, int px, int py, bool releaseShows)
{
    DamageWatch drawing(x.display(), window);
    Image image = still_image(x, window, drawing);
    x.xdotool({"mousemove", "--window", std::to_string(window), std::to_string(px), std::to_string(py)});
    image = changed_image(x, window, drawing, image);
    x.xdotool({"mousedown", "1"});
    drawing.reset();
    for (int frame = 0; frame < 3; frame++) drawing.wait_for_drawing(120s);
    image = still_image(x, window, drawing);
    x.xdotool({"mouseup", "1"});
    if (releaseShows)
        changed_image(x, window, drawing, image);
    else
        still_image(x, window, drawing);
}

// Where the "Design" menu's items are at the program's font: the menu
// (which opens when pressed), its "Reset" and "Save & Generate", and the
// confirmation's "OK" (its popup lies in the middle of the window).
void reset_design(const XSession& x, Window window)
{
    int width = 0, height = 0;
    x.size_of(window, &width, &height);
    click(x, window, 28, 10, false);
    click(x, window, 30, 98, true);
    click(x, window, width / 2 - 148, height / 2 + 39, true);
}

void save_and_generate(const XSession& x, Window window)
{
    click(x, window, 28, 10, false);
    click(x, window, 70, 122, true);
}

namespace stops {

namespace {

const char* const kIdle = "idle";
const char* const kChanged = "after a change";
const char* const kSaved = "after Save & Generate";
const char* const kTwice = "twice in a row";

// The sections from the first "[Pinloom]" on: what the program itself
// writes (the windows' sections aside).
std::string own_sections(const std::string& design)
{
    const size_t at = design.find("[Pinloom]");
    return at == std::string::npos ? std::string() : design.substr(at);
}

// The main window's menu bar, which every frame draws.
bool shows_the_main_window(const Image& image)
{
    return image.count(0x242424, 1) > 1000 && image.count(0x000000) < image.width * image.height / 2;
}

struct Outcome {
    int exitCode = -1;
    std::string log, design, code;
};

// One session on `design` in `dir`: the work of the moment, then the
// signal (0: the close button).
Outcome session(const XSession& x, const Program& p, const fs::path& dir, const std::string& design, const char* moment,
                int signal)
{
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "design.ini") << design;
    std::vector<std::string> command = p.command;
    command.push_back("design.ini");
    Process app = x.spawn(command, p.env, dir.string(), (dir / "log").string());
    Outcome o;
    const Window window = x.wait_for_window(p.title, p.startLimit);
    if (window != 0) {
        DamageWatch drawing(x.display(), window);
        Image image;
        wait_for_stable_image(x, window, drawing, shows_the_main_window, &image, p.startLimit);
        if (moment != kIdle) reset_design(x, window);
        if (moment == kSaved) save_and_generate(x, window);
        if (signal == 0) {
            x.close(window);
        } else {
            kill(app.pid, signal);
            if (moment == kTwice) {
                std::this_thread::sleep_for(10ms);
                kill(app.pid, signal);
            }
        }
    }
    o.exitCode = app.wait(p.startLimit);
    o.log = read_file((dir / "log").string());
    o.design = read_file((dir / "design.ini").string());
    o.code = read_file((dir / "setup_soc.cgen").string());
    return o;
}

}  // namespace

std::string Case::label() const { return std::string(strsignal(signal)) + " " + moment; }

std::vector<Case> make_cases()
{
    std::vector<Case> cases;
    for (const char* moment : {kIdle, kChanged, kSaved, kTwice})
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) cases.push_back({signal, moment});
    return cases;
}

Figures sweep(const XSession& x, const Program& program, const std::string& design, const CodeOf& codeOf,
              const fs::path& dir, size_t first, size_t every)
{
    const auto start = std::chrono::steady_clock::now();
    // What the close button leaves: after an idle session, and after one
    // that reset the design (each made when a case needs it).
    std::optional<Outcome> idle, changed;
    Figures f;
    const std::vector<Case> cases = make_cases();
    f.of = cases.size();
    for (size_t i = first; i < cases.size(); i += every) {
        const Case& c = cases[i];
        std::optional<Outcome>& closed = c.moment == kIdle ? idle : changed;
        if (!closed) closed = session(x, program, dir / "closed", design, c.moment == kIdle ? kIdle : kChanged, 0);
        const Outcome o = session(x, program, dir / "case", design, c.moment, c.signal);
        f.cases++;
        std::string broken;
        if (o.exitCode != closed->exitCode) broken += "exit code " + std::to_string(o.exitCode) + "; ";
        if (o.log != closed->log) broken += "printed \"" + o.log + "\"; ";
        if (own_sections(o.design) != own_sections(closed->design)) broken += "the design is not the session's; ";
        if (o.code != closed->code) broken += "the code is not the session's; ";
        if (codeOf(o.design) != o.code) broken += "the code file is not the design's";
        if (!broken.empty()) {
            f.failed++;
            f.failures.push_back(c.label() + ": " + broken);
        }
    }
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return f;
}

}  // namespace stops
