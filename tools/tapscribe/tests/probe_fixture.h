// Test helper: an RttSession connected to a simulated probe described by a
// scenario text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "child.h"
#include "probe.h"
#include "rtt_session.h"

struct ConnectedSession {
    TempDir dir;
    RttSession s;

    // The scenario file's path reaches dap_init only through DAPBRIDGE_SCENARIO, which is removed
    // again at once. If dap_init gives no probe the constructor stops there; the later set-up
    // steps record failures without ending the test.
    explicit ConnectedSession(const std::string &scenario) {
        setenv("DAPBRIDGE_SCENARIO", dir.write("scenario.ini", scenario).c_str(), 1);
        s.probe = dap_init();
        unsetenv("DAPBRIDGE_SCENARIO");
        if (!s.probe) return;
        uint32_t idcode;
        EXPECT_EQ(list_dap_devices(s.probe, &s.selected_device, "", nullptr, 0), 0);
        EXPECT_EQ(dap_open(s.probe, &s.selected_device, 0, s.speed), 0);
        EXPECT_EQ(dap_enable(s.probe, &idcode), 0);
    }
    // The reader thread is stopped and joined first, so close_session runs only once the reader
    // has ended.
    ~ConnectedSession() {
        if (s.reader.joinable()) {
            s.stop = true;
            s.reader.join();
        }
        close_session(s);
    }
    // Returns 0 when the read fails, after recording the failure.
    uint32_t word(uint32_t address) {
        uint32_t v = 0;
        EXPECT_EQ(dap_read_word(s.probe, address, &v), 0);
        return v;
    }
    void set_word(uint32_t address, uint32_t value) { EXPECT_EQ(dap_write_word(s.probe, address, value), 0); }
};
