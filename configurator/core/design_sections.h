// The sections of a design file: those that a settings handler reads go to
// Dear ImGui; every other one (a header of an unknown type or model, in
// other letter case, with blanks inside its brackets, with text after it or
// commented out, and text before the first header) is kept as it was read
// and written back in its place at every save.
#pragma once

#include <string>
#include <vector>

struct DesignSections {
    // What Dear ImGui is to read: the sections a settings handler reads,
    // each header without the blanks around it, lines ended by "\n".
    std::string read;
    // Every section's header in file order, as the program compares them
    // (without blanks, in small letters); empty for text before the first.
    std::vector<std::string> headers;
    struct Kept {
        size_t index;                    // in `headers`
        std::vector<std::string> lines;  // as read, header first, without the blank lines after them
    };
    std::vector<Kept> kept;
    // Each kept section that looks like a design's: "section H was not read
    // (REASON)".
    std::vector<std::string> unread;
};

// Splits a design text, a UTF-8 byte-order mark at its start dropped.
DesignSections split_design_sections(const std::string& text);

// `written`, the settings text Dear ImGui made, with every kept section put
// back after the section that came before it in the file (the nearest one
// before it that is written), or at the start.
std::string put_back_kept_sections(const std::string& written, const DesignSections& sections);
