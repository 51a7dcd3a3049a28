#include "check_sink.h"

#include <imgui.h>

#include "ui_helpers.h"

static ImVec4 level_color(CheckLevel level)
{
    switch (level) {
    case CheckLevel::Error: return ImVec4(0.8f, 0.2f, 0.2f, 1.0f);
    case CheckLevel::Warning: return ImVec4(0.7f, 0.7f, 0.1f, 1.0f);
    case CheckLevel::Good: return ImVec4(0.1f, 0.6f, 0.1f, 1.0f);
    default: return ImGui::GetStyleColorVec4(ImGuiCol_Text);
    }
}

// A line longer than the window goes on under its text, broken between
// words (a list between its names), so that the whole message shows at any
// window width.
void ImGuiCheckSink::Line(const CheckLine& line)
{
    ImVec4 col = level_color(line.level);
    ImGui::PushStyleColor(ImGuiCol_Text, col);
    text_wrapped_at(line.head, kBreakBetweenWords);
    ImGui::PopStyleColor();
    if (!line.body.empty() || line.bodyColored) {
        ImGui::SameLine();
        if (line.bodyColored) ImGui::PushStyleColor(ImGuiCol_Text, col);
        text_wrapped_at(line.body, line.bodyIsList ? kBreakBetweenNames : kBreakBetweenWords);
        if (line.bodyColored) ImGui::PopStyleColor();
    }
}

std::vector<std::string> RecordingCheckSink::Texts(CheckLevel level) const
{
    std::vector<std::string> out;
    for (const CheckLine& l : lines)
        if (l.level == level) out.push_back(l.head + l.body);
    return out;
}

static ImGuiCheckSink drawing_sink;
static CheckSink* current_sink = &drawing_sink;

CheckSink& check_sink() { return *current_sink; }
void set_check_sink(CheckSink* sink) { current_sink = sink ? sink : &drawing_sink; }
