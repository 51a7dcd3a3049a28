// Clock-tree nodes: the abstract node, the rectangular node most classes
// derive from, and the wire. Frequencies are pulled upstream on every
// request; nothing is cached.
#pragma once

#include <string>
#include <vector>

#include <imgui.h>

class CChip;

constexpr ImU32 kClockDefaultColor = 0xFF96BE96;
constexpr ImU32 kClockBoxFill = 0xFF3C1414;
constexpr ImU32 kClockOutline = 0xFF646464;
// Pixels between a node's line (2 pixels thick) or box and the text beside
// them: a label never touches its lines.
constexpr float kClockTextClearance = 3.0f;

class ClockBlock {
public:
    ClockBlock(const char* label, float x, float y);
    virtual ~ClockBlock() = default;

    virtual void Draw(ImDrawList* drawList);
    virtual std::string Save();
    virtual bool Load(const std::string& key, const std::string& value);
    virtual ImVec2 GetInputScreenPos(int index);
    virtual ImVec2 GetOutputScreenPos();
    virtual ImVec2 GetInputPort(int index);
    virtual ImVec2 GetOutputPort();
    virtual void SetColor(ImU32 c);
    virtual ImU32 GetInputColor(int index);
    virtual ImU32 GetColor();
    virtual void SetInput(ClockBlock* block, int index);
    virtual int GetFrequency();
    virtual void DrawLinks(ImDrawList* drawList, ImVec2 from, ImVec2 to, ImU32 color, int style);
    virtual void Reset();
    virtual std::string GenCode();
    virtual std::string GenCode2();
    virtual bool IsDefault();
    virtual std::string DoGenCode();
    virtual std::string DoGenCode2();
    // The screen y of the highest thing the node draws in the current view
    // and font, its texts included.
    virtual float DrawnTop();

    // Screen point of a tree point in the owning chip's current view.
    ImVec2 ToScreen(ImVec2 p) const;
    void SetCursorToTree(float px, float py) const;
    // The label up to its first "##".
    std::string ShownLabel() const;

    CChip* chip = nullptr;
    std::string label;
    float x, y;
    ImU32 color = kClockDefaultColor;
};

// Corner points of a link path of a style (0 curve and 1 line have none).
std::vector<ImVec2> link_corners(ImVec2 from, ImVec2 to, int style);

class CRectClockBlock : public ClockBlock {
public:
    CRectClockBlock(const char* label, float x, float y, float boxWidth, float boxHeight, float inLead,
                    float outLead);

    void Draw(ImDrawList* drawList) override;
    ImVec2 GetInputPort(int index) override;
    ImVec2 GetOutputPort() override;

    float Left() const { return x - boxWidth / 2; }
    float Right() const { return x + boxWidth / 2; }
    float Top() const { return y - boxHeight / 2; }
    float Bottom() const { return y + boxHeight / 2; }
    // The link from the input node into this node, when there is an input.
    void DrawInputLink(ImDrawList* drawList, ClockBlock* input);
    // Where a line of text beside the output lead starts (its top-left
    // corner, screen pixels, in the current font): just right of the box,
    // above the lead or below it, clear of both.
    ImVec2 TextAboveOutput() const;
    ImVec2 TextBelowOutput() const;
    float DrawnTop() override;

    int linkStyle = 0;
    float boxWidth, boxHeight;
    float inLead, outLead;
    bool showLabel = true;
    bool showFrequency = false;
    ImU32 fillColor = kClockBoxFill;
    bool showCaption = false;
    std::string caption;
};

class CStraightWireBlock : public ClockBlock {
public:
    CStraightWireBlock(const char* label, const std::vector<ImVec2>& points, ClockBlock* source);

    void Draw(ImDrawList* drawList) override;
    ImVec2 GetInputPort(int index) override;
    ImVec2 GetOutputPort() override;
    ImU32 GetInputColor(int index) override;
    ImU32 GetColor() override;
    int GetFrequency() override;
    float DrawnTop() override;

    std::vector<ImVec2> points;
    ClockBlock* source;
};
