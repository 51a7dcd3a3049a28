// Pinloom in its window with one editor open, for screenshots of the editors
// as the program draws them (configurator/core/tools/editor_shots.sh):
//   pinloom_editor_shots KEY DESIGN.ini NAME   the properties window of the
//       peripheral NAME, or the PLL editor for NAME "PLL" (shown once the
//       "Clock Tree" tab is open), every section of it open, at the width
//       the program gives it and the window's full height below the tabs,
//       at the right; the "Validation" window stays closed
//   pinloom_editor_shots KEY DESIGN.ini PinUses   the top view with the
//       pins' users shown ("Show this on top view" of the design check)
//   pinloom_editor_shots --list MODEL          the names of the model's
//       peripherals, one a line, and "PLL" when its clock tree has one
#include <cstdio>
#include <cstring>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "app_state.h"
#include "app_windows.h"
#include "chip.h"
#include "chip_factory.h"
#include "chip_models.h"
#include "clock_nodes.h"
#include "families.h"
#include "hosts.h"
#include "peripheral.h"
#include "ui_helpers.h"

static int list_editors(const char* model)
{
    for (int m = 0; m < kModelCount; m++) {
        if (strcmp(model_names[m], model) != 0) continue;
        std::unique_ptr<CChip> chip = create_chip(m);
        if (!chip) {
            fprintf(stderr, "%s\n", chip_factory_error().c_str());
            return 1;
        }
        for (CPeripheral* p : chip->peripherals) printf("%s\n", p->name.c_str());
        if (dynamic_cast<CPLL*>(chip->FindBlock("PLL"))) printf("PLL\n");
        return 0;
    }
    fprintf(stderr, "pinloom_editor_shots: no model %s\n", model);
    return 2;
}

// Opens the editor in every frame and keeps its window at the right.
static void open_editor(const std::string& name)
{
    CChip* chip = app().current_chip.get();
    // The pins' users come from the design check of the validation window.
    app().show_validation = name == "PinUses";
    if (!chip) return;
    if (name == "PinUses") {
        chip->showPinUsage = true;
        return;
    }
    std::string title;
    if (name == "PLL") {
        CPLL* pll = dynamic_cast<CPLL*>(chip->FindBlock("PLL"));
        if (!pll) return;
        pll->editorOpen = true;
        title = pll->editorTitle;
    } else {
        CPeripheral* p = chip->FindPeripheral(name);
        if (!p) return;
        p->showEditor = true;
        title = p->editorTitle;
    }
    // The window's width stays the program's; its first frame gives it.
    ImGuiWindow* window = ImGui::FindWindowByName(title.c_str());
    if (!window) return;
    ImVec2 screen = ImGui::GetMainViewport()->WorkSize;
    float width = window->SizeFull.x;
    // Below the menu and tab bars, where the program keeps every title bar.
    float top = views_top();
    ImGui::SetWindowPos(title.c_str(), ImVec2(screen.x - width - 4, top));
    ImGui::SetWindowSize(title.c_str(), ImVec2(width, screen.y - top - 4));
}

int main(int argc, char** argv)
{
    register_families();
    if (argc == 3 && strcmp(argv[1], "--list") == 0) return list_editors(argv[2]);
    if (argc != 4) {
        fprintf(stderr, "usage: pinloom_editor_shots KEY DESIGN.ini NAME | --list MODEL\n");
        return 2;
    }
    std::string name = argv[3];
    open_editor_sections(true);
    return run_glfw_host(3, argv, [&] { open_editor(name); });
}
