// The ASDM's and the Cedar I2S's box status and properties editors.
#include "cedar_audio.h"
#include "periph_util.h"
#include "text_util.h"
#include "ui_helpers.h"

namespace Cedar {

// Without an IO13 pad the box shows only the not-available text.
void CASDM::DoDraw(float, float, float, float, ImDrawList*)
{
    if (!Available())
        ImGui::TextDisabled("Not available");
    else
        draw_activation_status(*this);
}

void CASDM::DoDrawEditor()
{
    // Returns before drawing any clock, interrupt or DMA rows, so an absent converter cannot be
    // configured.
    if (!Available()) {
        ImGui::TextUnformatted("Not available in this package.");
        return;
    }
    const float W = 200;
    DoDrawEditClk(W);
    DoDrawEditIsr(W);
    DoDrawEditDMA(W);
    ImGui::Separator();
}

static const char* const kFn = "Cedar::CI2S::DoDrawEditor";

void CI2S::DoDrawEditor()
{
    const float W = 200;
    static const char* const polarities[] = {"Data transmitted on falling edge", "Data transmitted on rising edge"};
    // Every id shares kFn and differs by the caller's line and an extra string.
    auto id = [&](int line, const char* extra) { return unique_id("", this, kFn, line, extra).c_str(); };
    ImGui::PushItemWidth(-2 * ImGui::GetFontSize());
    DoDrawEditClk(W);
    DrawBasicAndClock(kFn);
    // The receive and transmit sections show every row, whatever is enabled.
    auto channel = [&](const char* title, Birch::I2sChannel& ch, int32_t& polarity, const char* pinLabel,
                       const std::vector<PinDef*>& candidates) {
        // A collapsed section skips all of its rows.
        if (!section_header(unique_id(title, this, kFn, __LINE__))) return;
        EditorRow("Enable", W);
        // Passing the title as the extra id part keeps the Rx and Tx widgets apart, since both
        // calls reach the same lines inside this lambda.
        byte_checkbox(id(__LINE__, title), &ch.enable);
        EditorRow("Bit Clock Polarity", W);
        index_combo(id(__LINE__, title), &polarity, polarities, 2);
        EditorRow(pinLabel, W);
        pin_combo(id(__LINE__, title), &ch.pin, candidates);
        EditorRow("Enable IRQ", W);
        byte_checkbox(id(__LINE__, title), &ch.enableIrq);
        EditorRow("FIFO Trigger Level", W);
        // The slider limits the FIFO trigger level to 0 through 15.
        ImGui::SliderInt(id(__LINE__, title), &ch.fifoTriggerLevel, 0, 15);
        EditorRow("Enable DMA", W);
        byte_checkbox(id(__LINE__, title), &ch.enableDma);
    };
    // Rx offers the SDIN pad candidates and Tx the SDOUT ones. Each direction keeps its own
    // bit-clock polarity field.
    channel("Rx", cfg.rx, cfg.rxBclkPolarity, "SDIN Pin", sdinCandidates);
    channel("Tx", cfg.tx, cfg.txBclkPolarity, "SDOUT Pin", sdoutCandidates);
    ImGui::Separator();
    // The interrupt settings come after both channel sections.
    DoDrawEditIsr(W);
    ImGui::PopItemWidth();
}

}  // namespace Cedar
