// The I2S's box status and its properties editor.
#include <algorithm>

#include "i2s.h"
#include "periph_util.h"
#include "text_util.h"
#include "ui_helpers.h"

namespace Birch {

// Pin links show only while the editor is open; clock links point out (1) for a master and in (0)
// for a slave.
void CI2S::DoDraw(float, float, float, float, ImDrawList*)
{
    if (enableClk) {
        ImGui::BulletText("Activated");
        ImGui::BulletText("@ %sHz", format_freq(GetClock()).c_str());
    } else {
        ImGui::TextDisabled("Clock Gated");
    }
    if (!showEditor) return;
    int clockDir = Master() ? 1 : 0;
    draw_io_link(*this, cfg.lrclkPin, clockDir);
    draw_io_link(*this, cfg.bclkPin, clockDir);
    draw_io_link(*this, cfg.rx.pin, 0);
    draw_io_link(*this, cfg.tx.pin, 1);
}

static const char* const kFn = "Birch::CI2S::DoDrawEditor";
static const float kW = 200;

void CI2S::DrawChannel(const char* title, I2sChannel& ch, int32_t& polarity, const char* pinLabel,
                       const std::vector<PinDef*>& candidates)
{
    static const char* const polarities[] = {"Data transmitted on falling edge", "Data transmitted on rising edge"};
    // title joins each identity, so the Rx and Tx calls, which share source lines, still get
    // distinct widgets.
    auto id = [&](int line) { return unique_id("", this, kFn, line, title).c_str(); };
    // With the section collapsed nothing below runs, including the clearing of the IRQ and DMA
    // flags.
    if (!section_header(unique_id(title, this, kFn, __LINE__))) return;
    EditorRow("Enable", kW);
    byte_checkbox(id(__LINE__), &ch.enable);
    // Disabling clears the channel's IRQ and DMA flags, so they drop out of setup code and DMA
    // collection; its pin and trigger level are kept.
    if (!ch.enable) {
        ch.enableIrq = ch.enableDma = 0;
        return;
    }
    EditorRow("Bit Clock Polarity", kW);
    index_combo(id(__LINE__), &polarity, polarities, 2);
    EditorRow(pinLabel, kW);
    pin_combo(id(__LINE__), &ch.pin, candidates);
    EditorRow("Enable IRQ", kW);
    byte_checkbox(id(__LINE__), &ch.enableIrq);
    // The trigger level is editable only with the IRQ on, but it is always passed to
    // I2S_ConfigIRQ.
    if (ch.enableIrq) {
        EditorRow("FIFO Trigger Level", kW);
        ImGui::SliderInt(id(__LINE__), &ch.fifoTriggerLevel, 0, 15);
    }
    EditorRow("Enable DMA", kW);
    byte_checkbox(id(__LINE__), &ch.enableDma);
}

void CI2S::DrawBasicAndClock(const char* fn)
{
    static const char* const roles[] = {"Master", "Slave"};
    static const char* const modes[] = {"Standard", "Left aligned", "PCM 0 delay", "PCM 1 delay"};
    static const char* const lrPolarities[] = {"High level for left channel", "Low level for left channel"};
    // fn comes from the caller, so another editor can reuse these rows with its own identities.
    auto id = [&](int line) { return unique_id("", this, fn, line).c_str(); };
    if (section_header(unique_id("Basic", this, fn, __LINE__))) {
        EditorRow("Role", kW);
        index_combo(id(__LINE__), &cfg.role, roles, 2);
        EditorRow("Mode", kW);
        index_combo(id(__LINE__), &cfg.mode, modes, 4);
        EditorRow("Date Bits Width", kW);
        input_int_clamped(id(__LINE__), &cfg.dataBits, 16, 32);
        EditorRow("Mono", kW);
        byte_checkbox(id(__LINE__), &cfg.mono);
        EditorRow("BCLK Pin", kW);
        // BCLK and LRCLK candidates follow the role: output pad functions for a master, input ones
        // for a slave.
        pin_combo(id(__LINE__), &cfg.bclkPin, Master() ? bclkOutCandidates : bclkInCandidates);
        EditorRow("LRCLK (WS) Pin", kW);
        pin_combo(id(__LINE__), &cfg.lrclkPin, Master() ? lrclkOutCandidates : lrclkInCandidates);
        EditorRow("LR Clock (WS) Polarity", kW);
        index_combo(id(__LINE__), &cfg.lrPolarity, lrPolarities, 2);
    }
    if (section_header(unique_id("Clock", this, fn, __LINE__))) {
        EditorRow("Divider for BCLK", kW);
        input_int_clamped(id(__LINE__), &cfg.bclkDivider, 1, 127);
        // Example: 24-bit data gives a minimum LRCLK divider of 27, and 16-bit data gives max(19,
        // 24) = 24.
        EditorRow("Divider for LRCLK (WS)", kW);
        // A loaded width above 32 counts as 32, as the Basic rows clamp it.
        input_int_clamped(id(__LINE__), &cfg.lrclkDivider, std::max(std::min(cfg.dataBits, 32) + 3, 24), 127);
        int clk = GetClock();
        // The frequencies show only for a positive clock; the helpers return 0 for a non-positive
        // divider.
        if (clk > 0) {
            ImGui::TextDisabled("f_bclk = %sHz", format_freq(i2s_bclk(clk, cfg.bclkDivider)).c_str());
            ImGui::TextDisabled("f_lrclk = %sHz",
                                format_freq(i2s_lrclk(clk, cfg.bclkDivider, cfg.lrclkDivider)).c_str());
        }
    }
}

void CI2S::DoDrawEditor()
{
    ImGui::PushItemWidth(-2 * ImGui::GetFontSize());
    // The clock row comes first, then the basic and clock sections, then the two channels.
    DoDrawEditClk(kW);
    DrawBasicAndClock(kFn);
    DrawChannel("Rx", cfg.rx, cfg.rxBclkPolarity, "SDIN Pin", sdinCandidates);
    DrawChannel("Tx", cfg.tx, cfg.txBclkPolarity, "SDOUT Pin", sdoutCandidates);
    ImGui::Separator();
    // The ISR rows appear only when a channel asks for interrupts.
    if (cfg.rx.enableIrq || cfg.tx.enableIrq) DoDrawEditIsr(kW);
    ImGui::PopItemWidth();
}

}  // namespace Birch
