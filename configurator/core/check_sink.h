// Where design-check lines go: the validation window draws them, tests
// record them.
#pragma once

#include <string>
#include <vector>

enum class CheckLevel { Error, Warning, Good, Plain };

struct CheckLine {
    CheckLevel level;
    std::string head;  // drawn in the level's colour
    std::string body;  // drawn on the same line
    bool bodyColored;  // body in the level's colour too, else the text colour
    // The body is a list of names joined with ", " (a pin's users): a line
    // too long for the window breaks between names, never inside one.
    bool bodyIsList = false;
};

class CheckSink {
public:
    virtual ~CheckSink() = default;
    virtual void Line(const CheckLine& line) = 0;
};

// Draws each line into the current Dear ImGui window.
class ImGuiCheckSink : public CheckSink {
public:
    void Line(const CheckLine& line) override;
};

// Keeps the lines; for tests and tools without a window.
class RecordingCheckSink : public CheckSink {
public:
    void Line(const CheckLine& line) override { lines.push_back(line); }
    // "head" + "body" of every line of a level.
    std::vector<std::string> Texts(CheckLevel level) const;
    std::vector<CheckLine> lines;
};

CheckSink& check_sink();
// Null restores the drawing sink.
void set_check_sink(CheckSink* sink);
