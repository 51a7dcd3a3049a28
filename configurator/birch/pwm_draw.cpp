// The PWM's box status and its properties editor.
#include "periph_util.h"
#include "pwm.h"
#include "text_util.h"
#include "ui_helpers.h"

namespace Birch {

// Every channel's pins are drawn, used or not. Capture pins are drawn as inputs (0) and PWM pins
// as outputs (1).
void CPWM::DoDraw(float, float, float, float, ImDrawList*)
{
    draw_activation_status(*this);
    if (!showEditor) return;
    for (const PwmChannelConfig& c : cfg) {
        int dir = c.mode == kPwmCaptureMode ? 0 : 1;
        draw_io_link(*this, c.pinA, dir);
        draw_io_link(*this, c.pinB, dir);
    }
}

static const char* const kFn = "Birch::CPWM::DoDrawEditor";
// InputScalar takes pointers to its step values, so they are kept in static storage.
static const uint32_t kStep = 1, kFastStep = 100;

void CPWM::DrawCapture(int ch, float W)
{
    PwmChannelConfig& c = cfg[ch];
    std::string extra = str_format("%d", ch);
    auto id = [&](int line) { return unique_id("", this, kFn, line, extra.c_str()).c_str(); };
    ImGui::TextUnformatted("Detect and report on input A:");
    // The "##a"/"##b" suffixes with the channel number keep the ids of the edge boxes distinct
    // across inputs and channels.
    byte_checkbox(str_format("Rising edge##a%d", ch).c_str(), &c.edgeARising);
    ImGui::SameLine();
    byte_checkbox(str_format("Falling edge##a%d", ch).c_str(), &c.edgeAFalling);
    ImGui::TextUnformatted("Detect and report on input B:");
    byte_checkbox(str_format("Rising edge##b%d", ch).c_str(), &c.edgeBRising);
    ImGui::SameLine();
    byte_checkbox(str_format("Falling edge##b%d", ch).c_str(), &c.edgeBFalling);
    // An input's pin combo only shows while one of its edges is ticked; a pin chosen earlier is
    // kept while it is hidden.
    if (c.edgeARising || c.edgeAFalling) {
        EditorRow("Input A", W);
        pin_combo(id(__LINE__), &c.pinA, captureCandidates);
    }
    if (c.edgeBRising || c.edgeBFalling) {
        EditorRow("Input B", W);
        pin_combo(id(__LINE__), &c.pinB, captureCandidates);
    }
    ImGui::Separator();
    ImGui::TextUnformatted("Interrupt");
    static const std::pair<const char*, uint32_t> boxes[] = {{"When FIFO is empty", kPwmFifoEmpty},
                                                             {"When FIFO is full", kPwmFifoFull},
                                                             {"When FIFO is half full", kPwmFifoHalfFull},
                                                             {"When FIFO >= trigger", kPwmFifoTrigger}};
    // The boxes are rebuilt from the flags on each frame. When any box changes, the flags are
    // rebuilt from all four boxes, which also clears any other bits. For example, flags 0x90000
    // tick the empty and trigger boxes.
    bool ticked[4], changed = false;
    for (int i = 0; i < 4; i++) {
        ticked[i] = (c.fifoIntFlags & boxes[i].second) != 0;
        changed |= ImGui::Checkbox(unique_id(boxes[i].first, this, kFn, __LINE__, extra.c_str()).c_str(), &ticked[i]);
    }
    if (changed) {
        c.fifoIntFlags = 0;
        for (int i = 0; i < 4; i++)
            if (ticked[i]) c.fifoIntFlags |= boxes[i].second;
    }
    if (c.fifoIntFlags & kPwmFifoTrigger) {
        EditorRow("Trigger when FIFO level >= than", W);
        ImGui::SliderInt(id(__LINE__), &c.fifoTrigLevel, 0, 7);
    }
    EditorRow("Config ISR for me", W);
    byte_checkbox(id(__LINE__), &c.pcapConfigIsr);
    if (c.pcapConfigIsr) {
        EditorRow("ISR Name", W);
        // The buffer size passed is the field size, so ImGui keeps each text terminated within its
        // field. The callback id cannot be edited here.
        ImGui::InputText(id(__LINE__), c.pcapIsrName, kPwmTextSize);
        EditorRow("User Param", W);
        ImGui::InputText(id(__LINE__), c.pcapIsrParam, kPwmTextSize);
    }
}

void CPWM::DrawChannel(int ch, float W)
{
    PwmChannelConfig& c = cfg[ch];
    std::string extra = str_format("%d", ch);
    auto id = [&](int line) { return unique_id("", this, kFn, line, extra.c_str()).c_str(); };
    EditorRow("Enable", W);
    byte_checkbox(id(__LINE__), &c.enable);
    // The choice is taken from the mode before the radios are drawn and again after them, so a
    // click shows within the same frame.
    modeChoice[ch] = c.mode >= kPwmCaptureMode ? 1 : 0;
    // PWM Mode only resets the mode to 0 when the channel is in capture mode, so a PWM mode from 1
    // to 5 survives a click on it.
    if (ImGui::RadioButton(unique_id("PWM Mode", this, kFn, __LINE__, extra.c_str()).c_str(), modeChoice[ch] == 0) &&
        c.mode >= kPwmCaptureMode)
        c.mode = 0;
    ImGui::SameLine();
    if (ImGui::RadioButton(unique_id("PCAP Mode", this, kFn, __LINE__, extra.c_str()).c_str(), modeChoice[ch] == 1))
        c.mode = kPwmCaptureMode;
    modeChoice[ch] = c.mode >= kPwmCaptureMode ? 1 : 0;
    if (c.mode < kPwmCaptureMode) {
        if (ImGui::BeginTabBar(id(__LINE__))) {
            if (ImGui::BeginTabItem(unique_id("Easy", this, kFn, __LINE__, extra.c_str()).c_str())) {
                EditorRow("Frequency", W);
                const char* hz = unique_id("(Hz)", this, kFn, __LINE__, extra.c_str()).c_str();
                leave_room_for_label(hz);
                ImGui::InputFloat(hz, &c.frequency, 0, 0, "%.1f");
                EditorRow("On-duty", W);
                input_int_clamped(unique_id("(%)", this, kFn, __LINE__, extra.c_str()).c_str(), &c.duty, 1, 100);
                // This runs on every frame while the Easy tab is open. It overwrites mode, masks,
                // halt, pera and high with values derived from frequency and duty.
                pwm_easy_setup(c, GetClock());
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem(unique_id("Advanced", this, kFn, __LINE__, extra.c_str()).c_str())) {
                EditorRow("Work mode", W);
                index_combo(id(__LINE__), &c.mode, pwm_mode_names, 6);
                // Mode 5 edits no thresholds, which matches GenChannelCode skipping them. The dead
                // zone is only offered for modes 1 and 3.
                if (c.mode < 5) {
                    EditorRow("Pera", W);
                    ImGui::InputScalar(id(__LINE__), ImGuiDataType_U32, &c.pera, &kStep, &kFastStep);
                    if (c.mode == 1 || c.mode == 3) {
                        EditorRow("Died zone", W);
                        ImGui::InputScalar(id(__LINE__), ImGuiDataType_U32, &c.deadZone, &kStep, &kFastStep);
                    }
                    EditorRow("High", W);
                    ImGui::InputScalar(id(__LINE__), ImGuiDataType_U32, &c.high, &kStep, &kFastStep);
                }
                EditorRow("Mask", W);
                byte_checkbox(unique_id("A", this, kFn, __LINE__, extra.c_str()).c_str(), &c.maskA);
                ImGui::SameLine();
                byte_checkbox(unique_id("B", this, kFn, __LINE__, extra.c_str()).c_str(), &c.maskB);
                EditorRow("Halt", W);
                byte_checkbox(id(__LINE__), &c.haltEnable);
                if (c.haltEnable) {
                    ImGui::SameLine();
                    ImGui::TextDisabled(" Output ");
                    ImGui::SameLine();
                    // The halt levels of A and B are signed bytes limited to 0 or 1.
                    const int8_t lo = 0, hi = 1;
                    ImGui::SetNextItemWidth(3 * ImGui::GetFontSize());
                    ImGui::SliderScalar(unique_id("A", this, kFn, __LINE__, extra.c_str()).c_str(), ImGuiDataType_S8,
                                        &c.haltA, &lo, &hi);
                    ImGui::SameLine();
                    ImGui::SetNextItemWidth(3 * ImGui::GetFontSize());
                    ImGui::SliderScalar(unique_id("B", this, kFn, __LINE__, extra.c_str()).c_str(), ImGuiDataType_S8,
                                        &c.haltB, &lo, &hi);
                }
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        }
        EditorRow("Output A", W);
        pin_combo(id(__LINE__), &c.pinA, outputACandidates);
        EditorRow("Output B", W);
        pin_combo(id(__LINE__), &c.pinB, outputBCandidates);
    } else {
        DrawCapture(ch, W);
    }
    // The DMA settings apply to mode 5 and to capture channels; the trigger level is limited to
    // 0..7.
    if (c.mode == 5 || c.mode == kPwmCaptureMode) {
        ImGui::Separator();
        EditorRow("Enable DMA:", W);
        byte_checkbox(id(__LINE__), &c.dmaEnable);
        if (c.dmaEnable) {
            EditorRow("Trigger when FIFO level less than", W);
            std::string level = str_format("(0..7)##b%d", ch);
            leave_room_for_label(level.c_str());
            ImGui::SliderInt(level.c_str(), &c.dmaTriggerLevel, 0, 7);
        }
    }
}

void CPWM::DoDrawEditor()
{
    const float W = 250;
    ImGui::PushItemWidth(-2 * ImGui::GetFontSize());
    DoDrawEditClk(W);
    DoDrawEditIsr(W);
    EditorRow("Use Channels", W);
    for (int ch = 0; ch < 3; ch++) {
        if (ch) ImGui::SameLine();
        byte_checkbox(unique_id("", this, kFn, __LINE__, str_format("%d", ch).c_str()).c_str(), &cfg[ch].use);
    }
    ImGui::Separator();
    // Only channels whose Use box is ticked get a section header and their settings.
    for (int ch = 0; ch < 3; ch++)
        if (cfg[ch].use &&
            section_header(unique_id(str_format("Channel #%d", ch).c_str(), this, kFn, __LINE__)))
            DrawChannel(ch, W);
    ImGui::PopItemWidth();
}

}  // namespace Birch
