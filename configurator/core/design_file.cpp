#include "design_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <strings.h>

#include <imgui_internal.h>

#include "app.h"
#include "app_state.h"
#include "chip.h"
#include "chip_factory.h"
#include "chip_models.h"
#include "chip_views.h"
#include "design_lines.h"
#include "design_sections.h"
#include "design_values.h"
#include "file_save.h"
#include "file_write.h"
#include "late_values.h"
#include "pair_save.h"
#include "text_util.h"
#include "ui_helpers.h"

static const char* const kDesignType = "Pinloom";
static const char* const kStateType = "Pinloom state";

std::string build_code_file() { return app().current_chip->GenCodeFile(); }

// The settings text to save: Dear ImGui's sections and the program's, with
// the sections it does not read back in their places.
static std::string design_text()
{
    size_t size = 0;
    const char* text = ImGui::SaveIniSettingsToMemory(&size);
    return put_back_kept_sections(std::string(text, size), app().design_sections);
}

// After the code file was written: the design it was made from is saved.
static void code_written()
{
    AppState& a = app();
    a.saved_design_text = a.current_chip->Save();
    check_design_dirty();
}

int write_code_file()
{
    AppState& a = app();
    if (!a.current_chip) return -1;
    // Saved by the user: the chip shown is the user's design now.
    a.hold_default_design = false;
    const std::string code = build_code_file();
    if (!save_design_and_code(design_text(), false, &code).code) return -1;
    code_written();
    return 0;
}

void check_design_dirty()
{
    AppState& a = app();
    if (!a.current_chip) return;
    std::string text = a.current_chip->Save();
    if (a.saved_design_text.empty()) a.saved_design_text = text;
    a.design_dirty = text != a.saved_design_text;
}

// The default chip shown in place of a design that no section gave, as it
// was made: it is not saved over that design.
static bool default_design_held_back()
{
    AppState& a = app();
    if (a.hold_default_design && a.current_chip && a.current_chip->Save() != a.held_design_text)
        a.hold_default_design = false;  // the user's design now
    return a.hold_default_design;
}

bool save_design_file()
{
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (!ctx || !ctx->SettingsLoaded || default_design_held_back()) return true;
    AppState& a = app();
    const std::string code = a.current_chip ? build_code_file() : std::string();
    const PairSaved saved = save_design_and_code(design_text(), true, a.current_chip ? &code : nullptr);
    if (saved.code) code_written();
    return saved.design && (saved.code || !a.current_chip);
}

// Model index of a section name (case-insensitive), kModelCount for none.
static int model_of_name(const char* name)
{
    for (int m = 0; m < kModelCount; m++)
        if (strcasecmp(name, model_names[m]) == 0) return m;
    return kModelCount;
}

static bool in_family(int model)
{
    const std::vector<int>* models = app().family_models;
    if (!models) return false;
    for (int m : *models)
        if (m == model) return true;
    return false;
}

static void* keep_foreign(const char* type, const char* name)
{
    app().foreign_sections.push_back({type, name, {}});
    return &app().foreign_sections.back();
}

static bool is_foreign_entry(void* entry)
{
    for (ForeignSection& s : app().foreign_sections)
        if (&s == entry) return true;
    return false;
}

static void design_clear_all(ImGuiContext*, ImGuiSettingsHandler*)
{
    if (app().current_chip) app().current_chip->ResetAll();
}

// While a design is read: where each line that the handlers get stands in
// the file (Dear ImGui hands them over in file order), and what became of
// the lines of the program's own sections.
struct Reading {
    std::vector<std::string> lines;  // the lines of DesignSections::read
    const std::vector<size_t>* numbers;
    size_t next = 0;  // the first line not handed over yet
    DesignLines told;
    // Values judged once the whole design is read, with their lines.
    LateValues collecting;
    std::vector<LateValue> late;
};
static Reading* reading = nullptr;

static bool is_header(const std::string& line) { return !line.empty() && line[0] == '[' && line.back() == ']'; }

// A handler opens the section of this header.
static void reading_open(const char* type, const char* name)
{
    if (!reading) return;
    const std::string header = std::string("[") + type + "][" + name + "]";
    while (reading->next < reading->lines.size() && reading->lines[reading->next] != header) reading->next++;
    if (reading->next < reading->lines.size()) reading->next++;
}

// The file's line number of a line a handler got in the section it opened;
// 0 when it is not known.
static size_t reading_line(const char* line)
{
    if (!reading) return 0;
    for (size_t k = reading->next; k < reading->lines.size() && !is_header(reading->lines[k]); k++)
        if (reading->lines[k] == line) {
            reading->next = k + 1;
            return (*reading->numbers)[k];
        }
    return 0;
}

static void tell_line(const char* section, size_t number, const std::string& name,
                      const std::vector<DesignLines::Pair>& pairs, bool whole)
{
    if (reading && number) reading->told.Line(section, number, name, pairs, whole);
}

static void* design_read_open(ImGuiContext*, ImGuiSettingsHandler*, const char* name)
{
    reading_open(kDesignType, name);
    AppState& a = app();
    if (strcmp(name, "init") == 0) return &a.init_lines;
    int model = model_of_name(name);
    if (model == kModelCount) return nullptr;
    if (!in_family(model)) return keep_foreign(kDesignType, name);
    std::unique_ptr<CChip> made = create_chip(model);
    if (!made) {
        fprintf(stderr, "pinloom: %s\n", chip_factory_error().c_str());
        return keep_foreign(kDesignType, name);
    }
    a.current_chip = std::move(made);
    CChip* chip = a.current_chip.get();
    chip->uiScale = content_scale();
    chip->snippetsDir = a.snippets_base + "/snippets";
    return chip;
}

static void design_read_line(ImGuiContext*, ImGuiSettingsHandler*, void* entry, const char* line)
{
    AppState& a = app();
    if (entry && entry == a.current_chip.get()) {
        const size_t number = reading_line(line);
        const LineRead read = a.current_chip->ReadLine(line);
        if (reading)
            for (LateValue& v : reading->collecting.Take()) {
                v.name = read.name;
                v.line = number;
                reading->late.push_back(std::move(v));
            }
        if (!read.known) return;  // not the chip's: kept
        std::vector<DesignLines::Pair> pairs;
        // A value not read is told as the line wrote it.
        for (const LineRead::Pair& p : read.pairs)
            pairs.push_back({p.key, p.read ? p.value : p.written, p.read, p.refused, p.asRead});
        tell_line("chip", number, read.name, pairs, !read.stray && read.comment.empty());
    } else if (entry == &a.init_lines) {
        std::string s = line;
        size_t b = s.find_first_not_of(' ');
        if (b == std::string::npos) return;
        a.init_lines.push_back(s.substr(b, s.find_last_not_of(' ') - b + 1));
    } else if (is_foreign_entry(entry) && line[0]) {
        static_cast<ForeignSection*>(entry)->lines.push_back(line);
    }
}

static void write_foreign(ImGuiTextBuffer* buf, const char* type)
{
    for (const ForeignSection& s : app().foreign_sections) {
        if (s.type != type) continue;
        buf->appendf("[%s][%s]\n", type, s.name.c_str());
        for (const std::string& l : s.lines) buf->appendf("%s\n", l.c_str());
        buf->append("\n");
    }
}

void write_settings(ImGuiContext*, ImGuiSettingsHandler*, ImGuiTextBuffer* buf)
{
    AppState& a = app();
    // Without a chip there is no design to write, and no code.
    if (a.current_chip) {
        std::string text = a.current_chip->Save();
        buf->appendf("[%s][%s]\n", kDesignType, a.current_chip->modelName.c_str());
        buf->append(text.c_str());
        buf->append("\n");
    }
    if (!a.init_lines.empty()) {
        buf->appendf("[%s][init]\n", kDesignType);
        for (const std::string& l : a.init_lines) buf->appendf("%s\n", l.c_str());
        buf->append("\n");
    }
    write_foreign(buf, kDesignType);
}

static void state_clear_all(ImGuiContext*, ImGuiSettingsHandler*)
{
    if (!app().current_chip) return;
    app().current_chip->ResetView(0);
    app().current_chip->ResetView(1);
}

static void* state_read_open(ImGuiContext*, ImGuiSettingsHandler*, const char* name)
{
    reading_open(kStateType, name);
    int model = model_of_name(name);
    if (model < kModelCount && !in_family(model)) return keep_foreign(kStateType, name);
    return app().current_chip.get();
}

// The content scales of the displays a design may have been saved on, this
// many times denser or sparser than a plain one: far past any monitor's.
constexpr float kContentScaleReach = 8;

// A view scale that the mouse wheel can reach on any display: a design
// saved on a dense display (a content scale of 2 doubles the wheel's
// limits) reads on a plain one, and the other way round. The file keeps
// six decimals, so a scale saved at a limit may read back a hair beyond it.
static bool read_scale(const CChip& chip, const std::string& v, float& scale)
{
    const float plain = chip.uiScale > 0 ? chip.uiScale : 1;
    return read_fraction(v, scale, chip.MinViewScale() / plain / kContentScaleReach * (1 - 1e-6f),
                         chip.MaxViewScale() / plain * kContentScaleReach * (1 + 1e-6f));
}

// A canvas is at most some 15 units across: 20000 pixels at the highest
// zoom and a UI scale of 1. An origin farther than this from the window's
// corner puts every canvas far off any screen.
constexpr float kOriginLimit = 1e6f;

// "x,y" into an origin, each coordinate within the limit.
static bool read_origin(const std::string& v, ImVec2& origin)
{
    const size_t comma = v.find(',');
    ImVec2 read;
    if (comma != std::string::npos && read_fraction(v.substr(0, comma), read.x, -kOriginLimit, kOriginLimit) &&
        read_fraction(v.substr(comma + 1), read.y, -kOriginLimit, kOriginLimit)) {
        origin = read;
        return true;
    }
    return refuse_value(str_format("two numbers from %g to %g joined by \",\"", -kOriginLimit, kOriginLimit));
}

// A view value that is in none of its forms, or cannot be shown (a scale out
// of the wheel's reach, an origin far off), is not read: the view keeps what
// it had, and the line is kept and told. A comment after the value keeps
// the line too.
static void state_read_line(ImGuiContext*, ImGuiSettingsHandler*, void* entry, const char* line)
{
    if (is_foreign_entry(entry)) {
        // The reader hands over an empty line at the end of the file.
        if (line[0]) static_cast<ForeignSection*>(entry)->lines.push_back(line);
        return;
    }
    CChip* chip = app().current_chip.get();
    if (!chip || entry != chip) return;
    const size_t number = reading_line(line);
    std::string s = line;
    size_t eq = s.find('=');
    if (eq == std::string::npos) return;
    const std::string key = s.substr(0, eq), all = s.substr(eq + 1);
    const size_t end = comment_start(all);
    const std::string value = all.substr(0, end);
    const bool whole = all.find_first_not_of(" \t", end) == std::string::npos;
    take_refusal();
    bool read = true;
    if (key == "Scale_PinPeripherals")
        read = read_scale(*chip, value, chip->scalePinPeripherals);
    else if (key == "OriginOnWindow_PinPeripherals")
        read = read_origin(value, chip->originPinPeripherals);
    else if (key == "Scale_ClockTree")
        read = read_scale(*chip, value, chip->scaleClockTree);
    else if (key == "OriginOnWindow_ClockTree")
        read = read_origin(value, chip->originClockTree);
    else
        read = false;
    // A view value read, as the program writes it.
    std::string asRead;
    if (read) {
        const bool clock = key == "Scale_ClockTree" || key == "OriginOnWindow_ClockTree";
        const ImVec2& o = clock ? chip->originClockTree : chip->originPinPeripherals;
        asRead = key.compare(0, 6, "Scale_") == 0
                     ? str_format("%f", clock ? chip->scaleClockTree : chip->scalePinPeripherals)
                     : str_format("%f,%f", o.x, o.y);
    }
    tell_line("state", number, "", {{key, value, read, read ? std::string() : take_refusal(), asRead}}, whole);
    if (!read) return;
    // A default view fits itself; any other is the user's.
    for (int view : {0, 1}) {
        float scale = view ? chip->scaleClockTree : chip->scalePinPeripherals;
        chip->viewFitFrom[view] =
            is_default_view(scale, view ? chip->originClockTree : chip->originPinPeripherals) ? scale : 0;
    }
}

static void state_write_all(ImGuiContext*, ImGuiSettingsHandler*, ImGuiTextBuffer* buf)
{
    if (CChip* chip = app().current_chip.get()) {
        float scale;
        ImVec2 origin;
        top_view_to_keep(*chip, scale, origin);
        buf->appendf("[%s][%s]\n", kStateType, chip->modelName.c_str());
        buf->appendf("Scale_PinPeripherals=%f\n", scale);
        buf->appendf("OriginOnWindow_PinPeripherals=%f,%f\n", origin.x, origin.y);
        buf->appendf("Scale_ClockTree=%f\n", chip->scaleClockTree);
        buf->appendf("OriginOnWindow_ClockTree=%f,%f\n", chip->originClockTree.x, chip->originClockTree.y);
    }
    write_foreign(buf, kStateType);
}

// Far more than any design holds.
constexpr size_t kDesignFileLimit = 64u << 20;

[[noreturn]] static void refuse(const std::string& path, const std::string& reason)
{
    throw StartupError(str_format("cannot read design file %s: %s", path.c_str(), reason.c_str()));
}

bool read_design_text(const std::string& path, std::string& text)
{
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (name.empty() || name == "." || name == "..") refuse(path, not_a_file_reason(S_IFDIR));
    mode_t mode = 0;
    const int err = read_regular_file(path, text, kDesignFileLimit, &mode);
    if (err == 0) return true;
    if (mode && !S_ISREG(mode)) refuse(path, not_a_file_reason(mode));
    if (err == EFBIG) refuse(path, str_format("it is larger than %zu MiB", kDesignFileLimit >> 20));
    // No such file: a new design, where its folder can take it when it is
    // saved (else the work of a whole session would be lost then): the
    // folder of the file that a dangling link names.
    const std::string file = filesave::through_links(path);
    struct stat folder;
    size_t slash = file.find_last_of('/');
    if (err == ENOENT && (slash == std::string::npos || stat(file.substr(0, slash + 1).c_str(), &folder) == 0))
        return false;
    refuse(path, strerror(err));
}

// Whether `text` holds the header brackets "][" as characters of `width`
// bytes (2 or 4) in either byte order, at a character's place, and nowhere
// as UTF-8: a design's headers in UTF-16 or UTF-32, whatever language its
// other text is in. (A UTF-8 design whose unread section holds such bytes
// has its headers in UTF-8.)
static bool holds_wide_brackets(const std::string& text, size_t width)
{
    if (text.find("][") != std::string::npos) return false;
    for (const bool bigEndian : {false, true}) {
        std::string pair;
        for (const char c : {']', '['}) {
            std::string unit(width, '\0');
            unit[bigEndian ? width - 1 : 0] = c;
            pair += unit;
        }
        for (size_t at = text.find(pair); at != std::string::npos; at = text.find(pair, at + 1))
            if (at % width == 0) return true;
    }
    return false;
}

// Whether the first bytes of `text` look like Latin text in characters of
// `width` bytes: in each character, every byte but the low one is zero.
static bool looks_wide_latin(const std::string& text, size_t width)
{
    const size_t n = std::min<size_t>(text.size(), 256) / width * width;
    if (n < 2 * width) return false;
    for (const size_t valueAt : {size_t(0), width - 1}) {
        bool all = true;
        for (size_t i = 0; i < n && all; i++) all = (text[i] == 0) == (i % width != valueAt);
        if (all) return true;
    }
    return false;
}

// UTF-32 text: with its byte-order mark, Latin text, or any text whose
// headers are in UTF-32.
static bool is_utf32(const std::string& text)
{
    return text.compare(0, 4, std::string("\xFF\xFE\0\0", 4)) == 0 ||
           text.compare(0, 4, std::string("\0\0\xFE\xFF", 4)) == 0 || looks_wide_latin(text, 4) ||
           holds_wide_brackets(text, 4);
}

// UTF-16 text (not UTF-32): with its byte-order mark, Latin text, or any
// text whose headers are in UTF-16.
static bool is_utf16(const std::string& text)
{
    return text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0 || looks_wide_latin(text, 2) ||
           holds_wide_brackets(text, 2);
}

void load_design_file()
{
    AppState& a = app();
    const std::string& path = a.design_file_path;
    std::string text;
    if (!read_design_text(path, text)) {
        GImGui->SettingsLoaded = true;  // nothing to load, and not later either
        note_files_as_read(nullptr, !a.gen_mode);
        return;
    }
    if (is_utf32(text)) refuse(path, "it is UTF-32, which Pinloom does not read; save it as UTF-8");
    if (is_utf16(text)) refuse(path, "it is UTF-16, which Pinloom does not read; save it as UTF-8");
    std::vector<std::string> family;
    if (a.family_models)
        for (int m : *a.family_models) family.push_back(model_names[m]);
    // A chip of each model met, to ask which keys it takes.
    std::map<int, std::unique_ptr<CChip>> askChips;
    auto takesKey = [&askChips](const std::string& name, const std::string& key) {
        const int model = model_of_name(name.c_str());
        if (model == kModelCount) return false;
        auto it = askChips.find(model);
        if (it == askChips.end()) it = askChips.emplace(model, create_chip(model)).first;
        return it->second && it->second->TakesKey(key);
    };
    DesignSections sections = split_design_sections(text, family, takesKey);
    // A file that holds no design (a source file, a firmware image, the
    // code file itself, named by a slip) would be replaced by a new design
    // at the end. One with nothing but blank lines holds nothing to lose.
    if (sections.read.empty() && sections.unread.empty() &&
        std::any_of(sections.sections.begin(), sections.sections.end(),
                    [](const DesignSections::Section& s) { return !s.lines.empty(); }))
        refuse(path, "it is not a design (it has no [Pinloom], [Pinloom state] or [Window] section)");
    // Dear ImGui's own reader (1.86) runs past the end of the buffer it
    // loads an empty file into: the text is handed over with its
    // terminating zero.
    Reading read{split(sections.read, '\n'), &sections.readNumbers, 0, DesignLines(path)};
    reading = &read;
    ImGui::LoadIniSettingsFromMemory(sections.read.c_str(), sections.read.size());
    reading = nullptr;
    // Of each key, from its last value back: a value that does not fit once
    // the whole section is read gives the key the one before it.
    std::set<std::string> settled;
    for (auto v = read.late.rbegin(); v != read.late.rend(); ++v) {
        const std::string id = v->name + '\x1f' + v->key;
        if (settled.count(id)) continue;
        const std::string takes = v->unfit();
        if (takes.empty()) {
            settled.insert(id);
            continue;
        }
        v->restore();
        if (v->line) read.told.Refuse(v->line, v->name, v->key, v->value, takes);
    }
    // The chip's and the view state's handlers told which lines they took;
    // for the others, what they write right after reading tells it. The
    // other lines are kept.
    TakenLines taken;
    taken.byRole["chip"] = taken.byRole["state"] = read.told.Taken();
    size_t size = 0;
    const char* written = ImGui::SaveIniSettingsToMemory(&size);
    keep_lines_not_taken(sections, std::string(written, size), taken);
    a.design_sections = std::move(sections);
    a.line_notices = read.told.Notices();
    a.lines_told = read.told.Told();
    if (a.current_chip) {
        a.chip_design_seen = a.current_chip->Save();
        a.chip_design_noted = true;
    }
    note_files_as_read(&text, !a.gen_mode);
}

void register_settings_handlers()
{
    ImGuiContext& g = *GImGui;
    ImGuiSettingsHandler design;
    design.TypeName = kDesignType;
    design.TypeHash = ImHashStr(kDesignType);
    design.ClearAllFn = design_clear_all;
    design.ReadOpenFn = design_read_open;
    design.ReadLineFn = design_read_line;
    design.WriteAllFn = write_settings;
    g.SettingsHandlers.push_back(design);

    ImGuiSettingsHandler state;
    state.TypeName = kStateType;
    state.TypeHash = ImHashStr(kStateType);
    state.ClearAllFn = state_clear_all;
    state.ReadOpenFn = state_read_open;
    state.ReadLineFn = state_read_line;
    state.WriteAllFn = state_write_all;
    g.SettingsHandlers.push_back(state);
}
