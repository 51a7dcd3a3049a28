// The UART's box status lines and its properties editor.
#include "chip.h"
#include "text_util.h"
#include "uart.h"
#include "ui_helpers.h"

// The rectangle and draw list are ignored; the status lines go into the current ImGui window. A
// gated clock shows only "Clock Gated" and returns early, so a gated UART draws no pin links even
// with its editor open.
void CUart::DoDraw(float, float, float, float, ImDrawList*)
{
    if (!enableClk) {
        ImGui::TextDisabled("Clock Gated");
        return;
    }
    ImGui::BulletText("Baud: %d", baud);
    if (InterruptEnabled()) ImGui::BulletText("IRQ Enabled");
    if (useCts || useRts) ImGui::BulletText("H/W Flow Control");
    if (!showEditor) return;
    // Each pair is whether a signal is in use and its IO number, with a matching direction below:
    // Rx and CTS take 0, Tx and RTS take 1. A signal not in use, or an IO for which PinIndexOfIo
    // gives a negative index, draws no link.
    const std::pair<bool, int> links[] = {{rxEn, pinRx}, {txEn, pinTx}, {useCts, pinCts}, {useRts, pinRts}};
    const int directions[] = {0, 1, 0, 1};
    for (int i = 0; i < 4; i++) {
        int pin = links[i].first ? PinIndexOfIo(links[i].second) : -1;
        if (pin >= 0) DrawPinLink(pin, directions[i]);
    }
}

// Offers the levels 0 to 32 with each position equal to its level, so index_combo writes the byte
// count itself (position 12 is 12 bytes). The labels point into the static strings and stay valid
// for the program's life. A null labels[0] means the labels have not yet been built, so they are
// built once, on the first call.
static void fifo_level_combo(const std::string& id, int* value)
{
    static const char* labels[33];
    static std::string texts[33];
    if (!labels[0])
        for (int i = 0; i <= 32; i++) {
            texts[i] = std::to_string(i);
            labels[i] = texts[i].c_str();
        }
    index_combo(id, value, labels, 33);
}

// W is the column where every row's control starts. Passing fn and __LINE__ to unique_id gives
// each widget an ID of its own even where labels repeat, such as the two "Pin: " rows. Nothing
// after the clock row is shown while the clock is gated.
void CUart::DoDrawEditor()
{
    const float W = 200;
    const char* fn = "CUart::DoDrawEditor";
    auto id = [&](int line) { return unique_id("", this, fn, line); };
    DoDrawEditClk(W);
    if (!enableClk) return;
    // Controls end two font sizes short of the right edge. This push is matched by the pop at the
    // end, and the early return above comes before it, so the stack stays balanced.
    ImGui::PushItemWidth(-2 * ImGui::GetFontSize());

    if (section_header(unique_id("Basic Settings", this, fn, __LINE__))) {
        EditorRow("Baud", W);
        ImGui::InputInt(id(__LINE__).c_str(), &baud, 1, 100);
        static const char* bits[] = {"5", "6", "7", "8"};
        EditorRow("Data Bits", W);
        // wlen is a position, not a bit count: 0 to 3 stand for 5 to 8 data bits, so the default 3
        // means 8 bits.
        index_combo(id(__LINE__), &wlen, bits, 4);
        static const char* parities[] = {"None", "Even", "Odd", "Fixed 1", "Fixed 0"};
        EditorRow("Parity", W);
        index_combo(id(__LINE__), &parity, parities, 5);
        static const char* stops[] = {"1", "2"};
        EditorRow("Stop Bits", W);
        index_combo(id(__LINE__), &stopBits, stops, 2);
        EditorRow("Transmission", W);
        ImGui::Checkbox(id(__LINE__).c_str(), &txEn);
        if (txEn) {
            EditorRow("Tx Pin", W);
            pin_combo(id(__LINE__).c_str(), &pinTx, txPins);
        }
        EditorRow("Reception", W);
        ImGui::Checkbox(id(__LINE__).c_str(), &rxEn);
        if (rxEn) {
            EditorRow("Rx Pin", W);
            pin_combo(id(__LINE__).c_str(), &pinRx, rxPins);
        }
        EditorRow("FIFO Enable", W);
        ImGui::Checkbox(id(__LINE__).c_str(), &fifoEn);
    }

    if (section_header(unique_id("Interrupts", this, fn, __LINE__))) {
        if (txEn) {
            EditorRow("IRQ: Transmit", W);
            ImGui::Checkbox(id(__LINE__).c_str(), &enableTxIRQ);
            // The level is offered only while the FIFO is enabled. txFifoLevel is also the Tx DMA
            // trigger level edited further down, so changing either changes both.
            if (enableTxIRQ && fifoEn) {
                EditorRow("FIFO Level (Bytes)", W);
                fifo_level_combo(id(__LINE__), &txFifoLevel);
                ImGui::SameLine();
                help_marker("IRQ is raised when data in Tx FIFO becomes <= this.");
            }
            ImGui::Separator();
        }
        if (rxEn) {
            EditorRow("IRQ: Receive", W);
            ImGui::Checkbox(id(__LINE__).c_str(), &enableRxIRQ);
            if (enableRxIRQ && fifoEn) {
                EditorRow("FIFO Level (Bytes)", W);
                fifo_level_combo(id(__LINE__), &rxFifoLevel);
                ImGui::SameLine();
                help_marker("IRQ is raised when data in Rx FIFO becomes >= this");
            }
            EditorRow("IRQ: Receive Timeout", W);
            // byte_checkbox is used here because the misc flags are bytes, not bools.
            byte_checkbox(id(__LINE__).c_str(), &misc[kRxTimeout]);
            ImGui::SameLine();
            help_marker("IRQ is raised when Rx FIFO not empty and no more data is received within 32 bit periods.");
            ImGui::Separator();
        }
        EditorRow("IRQ: Errors", W);
        byte_checkbox(unique_id("Frame", this, fn, __LINE__).c_str(), &misc[kFrameError]);
        ImGui::SameLine();
        byte_checkbox(unique_id("Break", this, fn, __LINE__).c_str(), &misc[kBreak]);
        ImGui::SameLine();
        byte_checkbox(unique_id("Overrun", this, fn, __LINE__).c_str(), &misc[kOverrun]);
        ImGui::SameLine();
        byte_checkbox(unique_id("Parity", this, fn, __LINE__).c_str(), &misc[kParityError]);
        ImGui::SameLine();
        // Only the four error flags are cleared; the receive-timeout flag keeps its value.
        if (ImGui::Button(unique_id("Deselect All", this, fn, __LINE__).c_str()))
            misc[kFrameError] = misc[kBreak] = misc[kOverrun] = misc[kParityError] = 0;
        ImGui::Separator();
        if (InterruptEnabled()) DoDrawEditIsr(W);
    }

    // The whole DMA section depends on an Rx request item existing. Index 0 of dmaItems and dmaEn
    // is Rx and index 1 is Tx, and the Tx checkbox also needs dmaItems[1].
    if (dmaItems[0] >= 0 && section_header(unique_id("DMA", this, fn, __LINE__))) {
        if (txEn) {
            if (dmaItems[1] >= 0) {
                EditorRow("Enable Tx DMA", W);
                ImGui::Checkbox(id(__LINE__).c_str(), &dmaEn[1]);
            }
            if (dmaEn[1] && fifoEn) {
                EditorRow("DMA Trigger Level (Bytes)", W);
                fifo_level_combo(id(__LINE__), &txFifoLevel);
                ImGui::SameLine();
                help_marker("DMA is requested when data in Tx FIFO becomes <= this.");
            }
            ImGui::Separator();
        }
        if (rxEn) {
            if (dmaItems[0] >= 0) {
                EditorRow("Enable Rx DMA", W);
                ImGui::Checkbox(id(__LINE__).c_str(), &dmaEn[0]);
            }
            if (dmaEn[0] && fifoEn) {
                EditorRow("DMA Trigger Level (Bytes)", W);
                fifo_level_combo(id(__LINE__), &rxFifoLevel);
                ImGui::SameLine();
                help_marker("DMA is requested when data in Rx FIFO becomes >= this");
            }
            ImGui::Separator();
        }
        EditorRow("DMA On Error", W);
        ImGui::Checkbox(id(__LINE__).c_str(), &dmaOnError);
        ImGui::SameLine();
        help_marker("If checked: DMA requests are disabled when the UART error interrupt is asserted.");
    }

    // When a flow-control box is unticked, its pin number is kept but no longer shown; DoDraw also
    // ignores that pin while the flag is off.
    if (section_header(unique_id("Flow Control", this, fn, __LINE__))) {
        EditorRow("Use CTS", W);
        ImGui::Checkbox(id(__LINE__).c_str(), &useCts);
        if (useCts) {
            EditorRow("Pin: ", W);
            pin_combo(id(__LINE__).c_str(), &pinCts, ctsPins);
        }
        EditorRow("Use RTS", W);
        ImGui::Checkbox(id(__LINE__).c_str(), &useRts);
        if (useRts) {
            EditorRow("Pin: ", W);
            pin_combo(id(__LINE__).c_str(), &pinRts, rtsPins);
        }
    }
    ImGui::PopItemWidth();
}
