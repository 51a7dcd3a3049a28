// Shows the SPI, key-scan, PWM and I2S editors of a BirchP chip side by side
// in one window, every section open, for screenshots under Xvfb:
//   xvfb-shot -s 2000x1100 -o editors.png -- pinloom_birch_editor_gallery
#include <cstdio>

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include "birch_family.h"
#include "chip.h"
#include "chip_factory.h"
#include "i2s.h"
#include "keyscan.h"
#include "periph_util.h"
#include "pwm.h"
#include "spi.h"

// A showcase setting of the four peripherals.
static void configure(CChip& chip)
{
    // Each cast relies on the named peripheral being of that class on this chip.
    auto& spi = *static_cast<CSpiBase*>(chip.FindPeripheral("SPI0"));
    spi.enableClk = true;
    spi.freq = 8000000;
    spi.pinClk = 19, spi.pinCSn = 18, spi.pinMOSI = 28, spi.pinMISO = 27;
    spi.intMask = 16;
    auto& ks = *static_cast<CKeyScanBase*>(chip.FindPeripheral("KeyScan"));
    ks.enableClk = true;
    ks.cfg.run = ks.cfg.debounceEn = 1;
    ks.cfg.debounceCounter = 10;
    ks.AutoAssignPins(true);
    auto& pwm = *static_cast<Birch::CPWM*>(chip.FindPeripheral("PWM"));
    pwm.enableClk = true;
    pwm.cfg[0].use = pwm.cfg[0].enable = 1;
    // Only the frequency and duty are set. The period and high fields are left as they are.
    pwm.cfg[0].frequency = 1000, pwm.cfg[0].duty = 25;
    auto& i2s = *static_cast<Birch::CI2S*>(chip.FindPeripheral("I2S"));
    i2s.enableClk = true;
    i2s.cfg.rx.enable = i2s.cfg.tx.enable = 1;
}

int main()
{
    register_birch_family();
    std::unique_ptr<CChip> chip = create_chip(10);  // BirchP
    // If the chip cannot be made, the factory's message is printed and the program exits with 1.
    if (!chip) {
        fprintf(stderr, "%s\n", chip_factory_error().c_str());
        return 1;
    }
    configure(*chip);
    if (!glfwInit()) return 1;
    // This asks for an OpenGL 3.0 context.
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    GLFWwindow* window = glfwCreateWindow(2000, 1100, "Birch editors", nullptr, nullptr);
    if (!window) return 1;
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    ImGui::CreateContext();
    // With no ini file, ImGui neither reads nor writes saved window positions, so every run lays
    // the windows out the same way.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsDark();
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    // A null GLSL version lets the backend pick its default.
    ImGui_ImplOpenGL3_Init(nullptr);
    open_editor_sections(true);
    const char* names[] = {"SPI0", "KeyScan", "PWM", "I2S"};
    while (!glfwWindowShouldClose(window)) {
        glfwPollEvents();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        for (int i = 0; i < 4; i++) {
            CPeripheral* p = chip->FindPeripheral(names[i]);
            // The windows are 495 wide and placed every 499 pixels, at x = 4, 503, 1002 and 1501.
            // The last one ends at 1996, inside the 2000-pixel window.
            ImGui::SetNextWindowPos(ImVec2(4 + 499.0f * i, 4));
            ImGui::SetNextWindowSize(ImVec2(495, 1092));
            ImGui::Begin(p->editorTitle.c_str(), nullptr, ImGuiWindowFlags_NoCollapse);
            ImGui::PushItemWidth(-4 * ImGui::GetFontSize());
            // Each editor is drawn straight into its own window, without the program's usual frame
            // around it.
            p->DoDrawEditor();
            ImGui::PopItemWidth();
            ImGui::End();
        }
        ImGui::Render();
        int w, h;
        glfwGetFramebufferSize(window, &w, &h);
        glViewport(0, 0, w, h);
        glClearColor(0.35f, 0.35f, 0.35f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(window);
    }
    // Teardown runs in reverse order: the ImGui backends and context go while the GL context still
    // exists, then the chip, the window and GLFW.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    chip.reset();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
