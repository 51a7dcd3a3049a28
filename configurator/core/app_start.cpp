// Start-up: command line, snippets folder, fonts and the design file.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <imgui.h>

#include "app.h"
#include "app_messages.h"
#include "app_state.h"
#include "design_file.h"
#include "file_save.h"
#include "pair_save.h"
#include "text_util.h"

namespace fs = std::filesystem;

static const std::vector<int> aldere_models = {0, 1, 2, 3};
static const std::vector<int> alderf_models = {4, 5};
static const std::vector<int> birche_models = {6, 7, 8, 9, 10};
static const std::vector<int> cedare_models = {11, 12, 13, 14};

const std::vector<int>* models_for_family_key(const std::string& key)
{
    const struct {
        const char* key;
        const std::vector<int>* models;
    } keys[] = {{"aldere", &aldere_models},
                {"alderf", &alderf_models},
                {"birche", &birche_models},
                {"cedare", &cedare_models},
                {"cedarf", &cedare_models}};
    for (const auto& k : keys)
        if (strcasecmp(key.c_str(), k.key) == 0) return k.models;
    return nullptr;
}

static std::string& program_file()
{
    static std::string file;
    return file;
}

void set_program_file(const std::string& path) { program_file() = path; }

std::string program_path()
{
    if (!program_file().empty()) return program_file();
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

static bool is_dir(const fs::path& p)
{
    std::error_code ec;
    return fs::is_directory(p, ec);
}

std::string find_snippets_base(const std::string& programPath)
{
    fs::path folder = fs::path(programPath).parent_path();
    for (int i = 0; i < 3; i++) {
        if (is_dir(folder / "snippets")) return folder.string();
        folder = folder.parent_path();
    }
    return programPath;
}

std::string find_system_font(const std::vector<std::string>& names)
{
    std::vector<fs::path> roots = {"/usr/share/fonts", "/usr/local/share/fonts"};
    if (const char* home = getenv("HOME")) {
        roots.push_back(fs::path(home) / ".local/share/fonts");
        roots.push_back(fs::path(home) / ".fonts");
    }
    for (const std::string& name : names)
        for (const fs::path& root : roots) {
            std::error_code ec;
            if (!is_dir(root)) continue;
            for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
                 !ec && it != end; it.increment(ec))
                if (it->path().filename() == name && it->is_regular_file(ec)) return it->path().string();
        }
    return {};
}

static void add_fonts(AppState& a)
{
    ImGuiIO& io = ImGui::GetIO();
    // Windows names first, then what Linux desktops carry.
    a.main_font_path = find_system_font({"consola.ttf", "cour.ttf", "arial.ttf", "DejaVuSansMono.ttf"});
    a.cjk_font_path = find_system_font({"msyh.ttc", "msyh.ttf", "STXIHEI.TTF", "simsun.ttc", "simsun.ttf",
                                        "NotoSansCJK-Regular.ttc", "wqy-microhei.ttc"});
    if (a.main_font_path.empty()) {
        io.Fonts->AddFontDefault();
        return;
    }
    io.Fonts->AddFontFromFileTTF(a.main_font_path.c_str(), 16.0f);
    if (!a.cjk_font_path.empty()) {
        ImFontConfig config;
        config.MergeMode = true;
        io.Fonts->AddFontFromFileTTF(a.cjk_font_path.c_str(), 16.0f, &config,
                                     io.Fonts->GetGlyphRangesChineseFull());
    }
}

// Sections that look like a design's but are not read are told (standard
// error and, in a window, the "Error" window), and so are the lines of the
// program's own sections that are kept for a value not read or a key given
// again. When no section the family key reads gave a design, generation
// writes nothing, and a window does not save the default chip it shows over
// the design until the user changes it. A line kept and told for a value
// not read (its key keeps the value it had) or a key given again ends
// generation with exit code 2 once the files are written.
static void tell_design_notices()
{
    AppState& a = app();
    std::vector<std::string> notices;
    for (const std::string& unread : a.design_sections.unread)
        notices.push_back(a.design_file_path + ": " + unread + "; it is kept as it is");
    notices.insert(notices.end(), a.line_notices.begin(), a.line_notices.end());
    const std::string cut = cut_pair_notice();
    if (!cut.empty()) notices.push_back(cut);
    if (notices.empty()) return;
    for (const std::string& notice : notices) fprintf(stderr, "pinloom: %s\n", notice.c_str());
    if (!a.current_chip) {
        if (a.gen_mode)
            throw StartupError(
                str_format("cannot generate the code of %s: none of its sections is a design that "
                           "the key %s reads; nothing is written",
                           a.design_file_path.c_str(), a.family_key.c_str()));
        a.hold_default_design = true;
    }
    show_error_text(join(notices, "\n"));
}

bool init_app(int argc, char** argv)
{
    AppState& a = app();
    a.snippets_base = find_snippets_base(program_path());
    if (argc < 2) return false;
    a.family_models = models_for_family_key(argv[1]);
    a.family_key = argv[1];
    if (!a.family_models) throw StartupError(str_format("unknown family key \"%s\"", argv[1]));
    a.selected_model = a.family_models->front();
    a.code_file_path.clear();
    if (argc >= 3) {
        std::string design = argv[2];
        if (design.size() > 1024) throw StartupError("the design file path is longer than 1024 characters");
        a.design_file_path = design;
        size_t slash = design.find_last_of('/');
        if (slash != std::string::npos) a.code_file_path = design.substr(0, slash + 1);
    }
    if (argc >= 4 && std::string(argv[3]) == "-gen") {
        a.gen_mode = true;
        a.design_dirty = true;
    }
    a.code_file_path += "setup_soc.cgen";
    if (a.code_file_path.size() > 1024)
        throw StartupError("the path of setup_soc.cgen is longer than 1024 characters");
    // Nothing is drawn in generation mode: the fonts are not needed.
    if (!a.gen_mode) add_fonts(a);
    register_settings_handlers();
    load_design_file();
    tell_design_notices();
    // What saves that were ended before their rename left beside the files.
    filesave::remove_leftovers(a.design_file_path);
    filesave::remove_leftovers(a.code_file_path);
    // Saved only once it was read: a design file that cannot be read is
    // never written over. Dear ImGui itself writes no file (its settings
    // file stays unnamed): the program saves through save_file.
    a.design_file_loaded = true;
    return true;
}

bool start_app(int argc, char** argv, int& exit_code)
{
    // A save past the file size limit (ulimit -f) fails with a message
    // instead of ending the program halfway.
    filesave::ignore_file_size_signal();
    try {
        return init_app(argc, argv);
    } catch (const StartupError& e) {
        fprintf(stderr, "pinloom: %s\n", e.what());
        exit_code = 2;
        return false;
    }
}
