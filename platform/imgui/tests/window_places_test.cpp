// Windows pushed aside by a small screen go back, and are saved where they
// go back to; a Dear ImGui context without window or renderer.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <utility>

#include "window_places.h"

namespace {

struct WindowPlaces : ::testing::Test {
    WindowPlaces() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DeltaTime = 1.0f / 60;
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        forget_window_places();
    }
    ~WindowPlaces() override { ImGui::DestroyContext(); }
    // One frame on a screen of that size: the routine, then the windows,
    // "View" without a title bar (as a view that fills its window).
    void Frame(ImVec2 screen, const WindowRoom& room = {}) {
        ImGui::GetIO().DisplaySize = screen;
        ImGui::NewFrame();
        keep_windows_in_reach(room);
        for (const char* name : {"Plot", "View"}) {
            ImGui::SetNextWindowPos(std::string(name) == "Plot" ? ImVec2(20, 20) : ImVec2(700, 10),
                                    ImGuiCond_FirstUseEver);
            ImGui::SetNextWindowSize(ImVec2(500, 400), ImGuiCond_FirstUseEver);
            ImGui::Begin(name, nullptr, std::string(name) == "View" ? ImGuiWindowFlags_NoTitleBar : 0);
            ImGui::End();
        }
        ImGui::Render();
    }
    static ImVec2 Pos(const char* name) { return ImGui::FindWindowByName(name)->Pos; }
    static std::string Saved() {
        size_t size = 0;
        const char* text = ImGui::SaveIniSettingsToMemory(&size);
        return std::string(text, size);
    }
};

// Where a window stands, as a pair that prints.
std::pair<float, float> At(const char* name) {
    const ImVec2 pos = ImGui::FindWindowByName(name)->Pos;
    return {pos.x, pos.y};
}

// Made 1 x 1 pixel, the screen keeps a corner of each window (Dear ImGui's
// rule); saved meanwhile, each is where it was; the screen large again,
// each is back there. A screen of no size (minimised) moves nothing.
TEST_F(WindowPlaces, WindowsGoBackAndAreSavedWhereTheyGoBackTo) {
    for (int i = 0; i < 3; i++) Frame(ImVec2(1280, 720));
    EXPECT_EQ(At("Plot"), std::make_pair(20.0f, 20.0f));
    EXPECT_EQ(At("View"), std::make_pair(700.0f, 10.0f));
    for (int i = 0; i < 3; i++) Frame(ImVec2(1, 1));
    EXPECT_LT(Pos("View").x, 0);
    EXPECT_LT(Pos("Plot").y, 0);
    const std::string saved = Saved();
    EXPECT_NE(saved.find("[Window][Plot]\nPos=20,20\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("[Window][View]\nPos=700,10\n"), std::string::npos) << saved;
    const ImVec2 small = Pos("View");
    Frame(ImVec2(0, 0));
    EXPECT_EQ(Pos("View").x, small.x);
    for (int i = 0; i < 3; i++) Frame(ImVec2(1280, 720));
    EXPECT_EQ(At("Plot"), std::make_pair(20.0f, 20.0f));
    EXPECT_EQ(At("View"), std::make_pair(700.0f, 10.0f));
    EXPECT_NE(Saved().find("[Window][View]\nPos=700,10\n"), std::string::npos);
}

// A screen that shrinks in steps and grows in steps: the windows go back as
// far as each size lets them. One the user moved while the screen was small
// stays where the user put it.
TEST_F(WindowPlaces, StepsAndAWindowTheUserMoved) {
    for (int i = 0; i < 3; i++) Frame(ImVec2(1280, 720));
    Frame(ImVec2(600, 400));
    Frame(ImVec2(300, 200));
    Frame(ImVec2(600, 400));
    // Dear ImGui keeps 19 pixels of it on the screen.
    EXPECT_EQ(At("View"), std::make_pair(600 - 19.0f, 10.0f));
    ImGui::SetWindowPos("View", ImVec2(5, 6));
    for (int i = 0; i < 3; i++) Frame(ImVec2(1280, 720));
    EXPECT_EQ(At("View"), std::make_pair(5.0f, 6.0f));
}

// A program's own room (here: nothing may start left of x = 100, nor reach
// past the right edge): windows stand where it lets them, go back when it
// lets them, and are saved where they would stand on the largest screen the
// program has had; one that the program made smaller stands where it put it.
TEST_F(WindowPlaces, AProgramsOwnRoom) {
    WindowRoom room;
    room.place = [](const ImGuiWindow& w, ImVec2 wanted, bool, ImVec2 screen) {
        return ImVec2(ImMin(ImMax(wanted.x, 100.0f), screen.x - w.SizeFull.x), wanted.y);
    };
    room.leftAlone = "Plot";
    for (int i = 0; i < 3; i++) Frame(ImVec2(1280, 720), room);
    EXPECT_EQ(At("Plot"), std::make_pair(20.0f, 20.0f));  // left alone
    EXPECT_EQ(At("View"), std::make_pair(700.0f, 10.0f));
    for (int i = 0; i < 3; i++) Frame(ImVec2(900, 720), room);
    EXPECT_EQ(At("View"), std::make_pair(400.0f, 10.0f));
    EXPECT_NE(Saved().find("[Window][View]\nPos=700,10\n"), std::string::npos);
    for (int i = 0; i < 3; i++) Frame(ImVec2(1280, 720), room);
    EXPECT_EQ(At("View"), std::make_pair(700.0f, 10.0f));

    bool fit = true;
    room.fit = [&](ImGuiWindow& w) {
        if (!fit || w.Name != std::string("View")) return false;
        ImGui::SetWindowSize(&w, ImVec2(300, 300));
        return true;
    };
    Frame(ImVec2(900, 720), room);
    fit = false;
    EXPECT_EQ(At("View"), std::make_pair(600.0f, 10.0f));
    for (int i = 0; i < 3; i++) Frame(ImVec2(1280, 720), room);
    EXPECT_EQ(At("View"), std::make_pair(600.0f, 10.0f));
}

}  // namespace
