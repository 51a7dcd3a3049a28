/*
 * Reads a TrueType file whole into memory from Dear ImGui's allocator and adds it to the font
 * atlas at 18 pixels. Each failure closes the file and frees the buffer before returning false.
 */
#include "viewer_font.h"

#include <cstdio>

const char* const kViewerFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

bool load_viewer_font(const char* path, const ImWchar* glyph_ranges) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    long size = -1;
    // size stays -1 when seeking fails, and an empty file also counts as a failure.
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    if (size <= 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return false;
    }
    void* data = IM_ALLOC(static_cast<size_t>(size));
    const bool complete = std::fread(data, 1, static_cast<size_t>(size), file) == static_cast<size_t>(size);
    std::fclose(file);
    if (!complete) {
        IM_FREE(data);
        return false;
    }
    // The atlas takes ownership of the data.
    ImGui::GetIO().Fonts->AddFontFromMemoryTTF(data, static_cast<int>(size), 18.0f, nullptr, glyph_ranges);
    return true;
}
