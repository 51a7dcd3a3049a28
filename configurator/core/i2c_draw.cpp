// The I2C's box status line and its properties editor.
#include "i2c.h"
#include "text_util.h"
#include "ui_helpers.h"

// The box shows only the clock status; position, size and draw list go unused.
void CI2C::DoDraw(float, float, float, float, ImDrawList*) { draw_clock_status(*this); }

void CI2C::DoDrawEditor()
{
    const float W = 150;
    const char* fn = "CI2C::DoDrawEditor";
    DoDrawEditClk(W);
    DoDrawEditIsr(W);
    // The DMA row appears only for a peripheral with a DMA item.
    if (dmaItem >= 0) DoDrawEditDMA(W);
    ImGui::Separator();
    EditorRow("SCL", W);
    // __LINE__ keeps the two combos' ids apart.
    pin_combo(unique_id("", this, fn, __LINE__).c_str(), &pinSCL, sclPins);
    EditorRow("SDA", W);
    pin_combo(unique_id("", this, fn, __LINE__).c_str(), &pinSDA, sdaPins);
    int scl = PinIndexOfIo(pinSCL), sda = PinIndexOfIo(pinSDA);
    // Links are drawn only for pins that map to a package pin.
    if (scl >= 0) DrawPinLink(scl, kUseBoth);
    if (sda >= 0) DrawPinLink(sda, kUseBoth);
}
