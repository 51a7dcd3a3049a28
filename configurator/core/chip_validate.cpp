// The design check of the "Analysis" tab and the code-generation issue list.
#include "check_sink.h"
#include "chip.h"
#include "peripheral.h"
#include "text_util.h"
#include "ui_helpers.h"

// Labels are joined with ", " in the order the users were collected.
std::string join_pin_users(const std::vector<PinUse>& users)
{
    std::vector<std::string> labels;
    for (const PinUse& u : users) labels.push_back(u.label);
    return join(labels, ", ");
}

// Each peripheral validates itself and adds its pins to pinUses, plus its DMA items when the chip
// has DMA. Every pin with two or more users is then reported. The DMA set is returned for the
// summary drawn by Validate.
std::set<int> CChip::RunDesignCheck()
{
    // Counters and pin uses restart on every run, so the verdict reflects only this run.
    errorCount = warningCount = 0;
    std::set<int> dma;
    pinUses.clear();
    for (CPeripheral* p : peripherals) {
        p->Validate();
        p->CollectPins(pinUses);
        if (hasDma) p->CollectDmaItems(dma);
    }
    for (const auto& [pin, users] : pinUses) {
        if (users.size() < 2) continue;
        // A pin index beyond the pins list is reported with an empty name.
        std::string pinName = pin < (int)pins.size() ? pins[pin]->name : "";
        // Only exactly two users, both inputs, with at least one label starting "GPIO", is a
        // warning. Three inputs, or a GPIO input sharing a pin with an output, count as an error.
        bool gpioPair = users.size() == 2 && users[0].direction == kUseInput && users[1].direction == kUseInput &&
                        (users[0].label.rfind("GPIO", 0) == 0 || users[1].label.rfind("GPIO", 0) == 0);
        if (gpioPair) {
            warningCount++;
            check_sink().Line({CheckLevel::Warning,
                               str_format("Be careful! %s is used as input for: ", pinName.c_str()),
                               join_pin_users(users), false, true});
        } else {
            errorCount++;
            check_sink().Line({CheckLevel::Error, str_format("%s is used by: ", pinName.c_str()), join_pin_users(users),
                               false, true});
        }
    }
    CheckClockTree();
    if (hasDma) CheckDma(dma);
    CheckPins(pinUses);
    // The verdict is written after the clock, DMA and pin checks, so it includes any count they
    // add. No warnings gives "all good"; warnings alone give "almost good".
    if (errorCount == 0)
        check_sink().Line(
            {CheckLevel::Good, str_format("%s good", warningCount == 0 ? "all" : "almost"), "", false});
    else
        check_sink().Line({CheckLevel::Error, str_format("there are %d error(s)", errorCount), "", false});
    return dma;
}

bool CChip::Validate()
{
    // The check runs on every call, so pinUses is rebuilt before the summary below reads it.
    std::set<int> dma = RunDesignCheck();
    const char* fn = "CChip::Validate";
    if (ImGui::CollapsingHeader(unique_id("IO Summary", this, fn, __LINE__).c_str())) {
        ImGui::Checkbox(unique_id("", this, fn, __LINE__).c_str(), &showPinUsage);
        ImGui::SameLine();
        ImGui::TextUnformatted("Show this on top view");
        ImGui::Text("(%d in use)", (int)pinUses.size());
        if (ImGui::BeginTable(unique_id("", this, fn, __LINE__).c_str(), 2, ImGuiTableFlags_BordersOuter)) {
            // Rows follow the order of the pins list and skip pins nobody uses.
            for (PinDef* pin : pins) {
                auto it = pinUses.find(pin->pinIndex);
                if (it == pinUses.end()) continue;
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(pin->name.c_str());
                ImGui::TableNextColumn();
                text_wrapped_at(join_pin_users(it->second), kBreakBetweenNames);
            }
            ImGui::EndTable();
        }
    }
    if (hasDma && ImGui::CollapsingHeader(unique_id("DMA Summary", this, fn, __LINE__).c_str())) {
        ImGui::Text("(%d in use)", (int)dma.size());
        if (ImGui::BeginTable(unique_id("", this, fn, __LINE__).c_str(), 2, ImGuiTableFlags_BordersOuter)) {
            for (int item : dma) {
                ImGui::TableNextRow();
                DrawDmaRow(item);
            }
            ImGui::EndTable();
        }
    }
    // Warnings alone do not make the design fail.
    return errorCount == 0;
}

void CChip::DrawCodeGenIssues()
{
    for (const CodeGenIssue& issue : codeGenIssues) {
        // Level 0 maps to Warning, 1 to Error, and any other value to Plain.
        CheckLevel level = issue.level == 0 ? CheckLevel::Warning : issue.level == 1 ? CheckLevel::Error
                                                                                      : CheckLevel::Plain;
        check_sink().Line({level, issue.text, "", false});
    }
}
