// One frame of the configurator: view input, chip creation, the main window
// with its menu and tabs, and the validation, help, about and error windows.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <imgui.h>

#include "app.h"
#include "app_messages.h"
#include "app_state.h"
#include "app_windows.h"
#include "chip.h"
#include "chip_factory.h"
#include "chip_models.h"
#include "chip_views.h"
#include "design_file.h"
#include "editor_window.h"
#include "launcher.h"
#include "peripheral.h"
#include "text_util.h"
#include "ui_helpers.h"

// What a save in the window could not write, or left to another program's
// save, is told in the "Error" window, one file a line.
static void tell_write_errors()
{
    AppState& a = app();
    std::vector<std::string> told = a.write_errors;
    told.insert(told.end(), a.save_notes.begin(), a.save_notes.end());
    if (told.empty()) return;
    show_error_text(join(told, "\n"));
    a.write_errors.clear();
    a.save_notes.clear();
}

// Dear ImGui asks for a save a while after a window was moved or sized: the
// design file (and with it the code file) is written then.
static void save_when_asked()
{
    ImGuiIO& io = ImGui::GetIO();
    if (!io.WantSaveIniSettings) return;
    io.WantSaveIniSettings = false;
    if (!app().design_file_loaded) return;
    save_design_file();
    tell_write_errors();
}

void handle_view_input()
{
    AppState& a = app();
    CChip* chip = a.current_chip.get();
    if (!chip) return;
    ImGuiIO& io = ImGui::GetIO();
    float& scale = chip->activeView == 1 ? chip->scaleClockTree : chip->scalePinPeripherals;
    ImVec2& origin = chip->activeView == 1 ? chip->originClockTree : chip->originPinPeripherals;
    if (named_key_down(NamedKey::LeftCtrl) && io.MouseWheel != 0) {
        float step = 2 * io.MouseWheel;
        float factor = step / scale * -1;
        ImVec2 shift((io.MousePos.x - origin.x) * factor, (io.MousePos.y - origin.y) * factor);
        float s = scale + step;
        if (s < chip->MinViewScale()) s = chip->MinViewScale();
        if (s > chip->MaxViewScale()) s = chip->MaxViewScale();
        scale = s;
        origin = ImVec2(origin.x + shift.x, origin.y + shift.y);
        chip->viewFitFrom[chip->activeView == 1] = 0;  // the user's view now
    }
    if (named_key_down(NamedKey::LeftCtrl) && named_key_down(NamedKey::S)) {
        write_code_file();
        tell_write_errors();
    }
    if (io.MouseDown[1]) {
        if (a.panning && (io.MousePos.x != a.pan_x || io.MousePos.y != a.pan_y)) {
            origin.x += io.MousePos.x - a.pan_x;
            origin.y += io.MousePos.y - a.pan_y;
            chip->viewFitFrom[chip->activeView == 1] = 0;
        }
        a.panning = true;
        a.pan_x = io.MousePos.x;
        a.pan_y = io.MousePos.y;
    } else {
        a.panning = false;
    }
}

void draw_menu()
{
    AppState& a = app();
    CChip* chip = a.current_chip.get();
    if (!a.menu_started) {
        a.menu_started = true;
        a.pending_model = chip->modelIndex;
    }
    bool askReset = false, askChange = false;
    ScopedFontScale font(1.0f, 16.0f);
    if (ImGui::BeginMenuBar()) {
        if (ImGui::BeginMenu(a.design_dirty ? "Design*##Design" : "Design##Design")) {
            ImGui::MenuItem(chip->modelName.c_str(), nullptr, false, false);
            if (ImGui::BeginMenu("Change Package")) {
                for (int m : *a.family_models) {
                    bool current = m == chip->modelIndex;
                    if (ImGui::MenuItem(model_names[m], nullptr, current) && !current) {
                        a.pending_model = m;
                        askChange = true;
                    }
                }
                ImGui::EndMenu();
            }
            if (ImGui::MenuItem("Check my design ...")) a.show_validation = true;
            if (ImGui::MenuItem("Reset")) askReset = true;
            ImGui::Separator();
            if (ImGui::MenuItem("Save & Generate", "Ctrl + S")) {
                write_code_file();
                tell_write_errors();
            }
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu("View")) {
            if (ImGui::MenuItem("Reset")) chip->ResetView(chip->activeView);
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu("Help")) {
            if (ImGui::MenuItem("Usage")) a.show_help = true;
            if (ImGui::MenuItem("About")) a.show_about = true;
            ImGui::EndMenu();
        }
        ImGui::EndMenuBar();
    }
    confirm_popup(askReset, "Confirm?##menu_reset",
                  "Restore all peripherals to their default settings.\n\nThis action can't be undone.",
                  [] { app().current_chip->ResetAll(); });
    confirm_popup(askChange, "Confirm?##menu_change_part",
                  "All your previous configurations will be lost when changing package.\n\nThis action can't be "
                  "undone.",
                  [] {
                      app().selected_model = app().pending_model;
                      app().change_package_requested = true;
                  });
}

static void draw_properties_windows(CChip& chip)
{
    for (CPeripheral* p : chip.peripherals) {
        if (!p->showEditor) continue;
        ScopedFontScale font(1.0f, 16.0f);
        if (begin_editor_window(p->editorTitle.c_str(), &p->showEditor)) {
            ImGui::PushItemWidth(-4 * ImGui::GetFontSize());
            p->DoDrawEditor();
            ImGui::PopItemWidth();
        }
        end_editor_window();
    }
}

static void clip_to_content()
{
    ImVec2 pos = ImGui::GetCursorScreenPos();
    set_views_top(pos.y);
    ImVec2 avail = ImGui::GetContentRegionAvail();
    ImGui::PushClipRect(pos, ImVec2(pos.x + avail.x, pos.y + avail.y), true);
}

// A message broken at the window's edge: its lines between words (and
// inside a path in them after a "/"), and a line that is a path (messages
// give each its own line) only after a "/".
static std::string wrapped_message(const std::string& text)
{
    static const std::vector<std::string> wordsAndFolders = {" ", "/"};
    std::string shown;
    size_t from = 0;
    for (;;) {
        size_t end = std::min(text.find('\n', from), text.size());
        std::string line = text.substr(from, end - from);
        shown += wrapped_at(line, line.rfind('/', 0) == 0 ? kBreakInPaths : wordsAndFolders);
        if (end == text.size()) return shown;
        shown += '\n';
        from = end + 1;
    }
}

static void note_window(const char* title, bool* open, const char* text)
{
    if (!ImGui::Begin(title, open, ImGuiWindowFlags_NoCollapse)) {
        ImGui::End();
        return;
    }
    ImGui::TextUnformatted(kAppTitle);
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 0, 1));
    ImGui::TextUnformatted(wrapped_message(text).c_str());
    ImGui::PopStyleColor();
    ImGui::Spacing();
    if (ImGui::Button("OK")) *open = false;
    ImGui::End();
}

// A message window opens, and opens again for another message, as wide as
// its longest line (a path the user may want to read or copy whole), at
// most as wide as the main window, in the middle of it, and as tall as
// its text then is.
static void fit_message_window(const std::string& text)
{
    static std::string fittedTo;
    ImGuiCond when = text == fittedTo ? ImGuiCond_Appearing : ImGuiCond_Always;
    fittedTo = text;
    float widest = ImGui::CalcTextSize(kAppTitle).x;
    for (const std::string& line : split(text, '\n')) widest = std::max(widest, ImGui::CalcTextSize(line.c_str()).x);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    float width = std::min(std::ceil(widest) + 2 * ImGui::GetStyle().WindowPadding.x, vp->WorkSize.x);
    ImGui::SetNextWindowSize(ImVec2(width, 0), when);
    ImGui::SetNextWindowPos(vp->GetWorkCenter(), when, ImVec2(0.5f, 0.5f));
}

static bool create_current_chip()
{
    AppState& a = app();
    a.current_chip = create_chip(a.selected_model);
    CChip* chip = a.current_chip.get();
    if (!chip) {
        fprintf(stderr, "pinloom: %s\n", chip_factory_error().c_str());
        show_error("%s", chip_factory_error().c_str());
        return false;
    }
    chip->uiScale = content_scale();
    chip->snippetsDir = a.snippets_base + "/snippets";
    for (const std::string& line : a.init_lines) chip->Load(line);
    if (a.hold_default_design && a.held_design_text.empty()) a.held_design_text = chip->Save();
    // The first chip made in place of one the file gave: the design read.
    if (!a.chip_design_noted) {
        a.chip_design_seen = chip->Save();
        a.chip_design_noted = true;
    }
    return true;
}

bool draw_main_frame()
{
    AppState& a = app();
    handle_view_input();
    // A document opener that has failed since the last frame says so.
    check_document_openers();
    if (a.frame_counter >= 120) {
        check_design_dirty();
        a.frame_counter = 0;
    }
    a.frame_counter++;
    if (a.change_package_requested) {
        a.current_chip.reset();
        a.change_package_requested = false;
        // A package the user chose is the user's design, even one whose
        // defaults read as those of the chip held back.
        a.hold_default_design = false;
    }
    if (!a.current_chip) create_current_chip();
    if (a.gen_mode || !a.current_chip) return true;
    save_when_asked();
    CChip& chip = *a.current_chip;
    chip.uiScale = content_scale();
    keep_title_bars_inside("Main");

    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->WorkPos);
    ImGui::SetNextWindowSize(vp->WorkSize);
    ImGui::Begin("Main", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                     ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_MenuBar |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    // The frame's font, pushed per window: Dear ImGui checks the font stack
    // at the end of every window.
    {
        ScopedFontScale frameFont(1.0f, 16.0f);
        draw_menu();
        if (ImGui::BeginTabBar("MyTabBar#1")) {
            if (ImGui::BeginTabItem("Top View")) {
                clip_to_content();
                draw_top_view_tab(chip);
                draw_properties_windows(chip);
                ImGui::PopClipRect();
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Clock Tree")) {
                clip_to_content();
                draw_clock_tree_tab(chip);
                ImGui::PopClipRect();
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        }
    }
    ImGui::End();

    ScopedFontScale frameFont(1.0f, 16.0f);
    float fs = ImGui::GetFontSize();
    if (a.show_validation) {
        ImGui::SetNextWindowSize(ImVec2(30 * fs, 30 * fs), ImGuiCond_FirstUseEver);
        if (ImGui::Begin("Validation", &a.show_validation, ImGuiWindowFlags_NoCollapse)) {
            if (ImGui::BeginTabBar("MyTabBar#validate")) {
                if (ImGui::BeginTabItem("Analysis")) {
                    chip.Validate();
                    ImGui::EndTabItem();
                }
                if (ImGui::BeginTabItem("Issues found by code-gen")) {
                    chip.DrawCodeGenIssues();
                    ImGui::EndTabItem();
                }
                ImGui::EndTabBar();
            }
        }
        ImGui::End();
    }
    if (a.show_help) {
        if (ImGui::Begin("Help", &a.show_help, ImGuiWindowFlags_NoCollapse)) {
            ImGui::TextUnformatted("Hotkeys:");
            ImGui::Separator();
            ImGui::TextUnformatted("Zoom: Ctrl + Wheel");
            ImGui::TextUnformatted("Pan: Drag with Right Button");
        }
        ImGui::End();
    }
    if (a.show_about)
        note_window("About", &a.show_about,
                    "Warning: This tool is for code generation, users should not use this as documentation for "
                    "clock tree");
    ErrorWindowState& err = error_window();
    if (err.show_error_window) {
        fit_message_window(err.error_text);
        note_window("Error", &err.show_error_window, err.error_text.c_str());
    }
    return false;
}

int finish_app()
{
    AppState& a = app();
    a.write_errors.clear();
    a.save_notes.clear();
    // Generation without a chip has nothing to write: the design stays as it is.
    bool ok = a.gen_mode && !a.current_chip ? false : save_design_file();
    for (const std::string& e : a.write_errors) fprintf(stderr, "pinloom: %s\n", e.c_str());
    for (const std::string& n : a.save_notes) fprintf(stderr, "pinloom: %s\n", n.c_str());
    if (!ok || !a.write_errors.empty()) return 1;
    return a.gen_mode && a.lines_told ? 2 : 0;
}

void release_app()
{
    app().current_chip.reset();
}
