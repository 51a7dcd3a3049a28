// Font loading with silent fallback.
#include "viewer_font.h"

#include "headless_frame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace {

TEST(ViewerFont, MissingOrEmptyFileKeepsTheBuiltInFont) {
    plot_testing::HeadlessImGui gui;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const int before = atlas->Fonts.Size;
    EXPECT_FALSE(load_viewer_font("/nonexistent/Arial.ttf", atlas->GetGlyphRangesJapanese()));
    const std::string empty = testing::TempDir() + "empty.ttf";
    std::fclose(std::fopen(empty.c_str(), "wb"));
    EXPECT_FALSE(load_viewer_font(empty.c_str(), atlas->GetGlyphRangesJapanese()));
    EXPECT_EQ(atlas->Fonts.Size, before);
}

TEST(ViewerFont, TheDesktopFontIsAdded) {
    // The suite's dependencies install this font (fonts-dejavu-core); a path
    // that names no file would leave every viewer on the built-in font.
    ASSERT_TRUE(std::filesystem::exists(kViewerFontFile)) << kViewerFontFile << " is not installed";
    plot_testing::HeadlessImGui gui;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const int before = atlas->Fonts.Size;
    EXPECT_TRUE(load_viewer_font(kViewerFontFile, atlas->GetGlyphRangesDefault()));
    EXPECT_EQ(atlas->Fonts.Size, before + 1);
    EXPECT_FLOAT_EQ(atlas->ConfigData.back().SizePixels, 18.0f);
}

}  // namespace
