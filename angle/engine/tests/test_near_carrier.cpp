// Sound captures of a transmitter's tone at the least distance from the
// carrier the radio standard allows, through the aox_ interface alone (the
// library's algorithm words are library-wide, so this has a program of its
// own).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "aox.h"

// A transmitter's tone lies at least 100 kHz from the carrier. At a low SNR
// the reference period's 8 samples tell its frequency only roughly; these
// captures, read by the version before the tone check within a few degrees,
// are still read, at the same direction.
TEST(NearCarrier, TonesAHundredKilohertzFromTheCarrierAreRead)
{
    std::ifstream in(ANGLELIB_NEAR_CARRIER_READS);
    ASSERT_TRUE(in.good());
    std::string row;
    int read = 0;
    while (std::getline(in, row)) {
        if (row.empty() || row[0] == '#')
            continue;
        std::istringstream fields(row);
        std::string array, line;
        float azimuth = 0, elevation = 0;
        double tone_hz = 0;
        ASSERT_TRUE(fields >> array >> azimuth >> elevation >> tone_hz >> line) << row;
        SCOPED_TRACE(array + " " + std::to_string(tone_hz) + " Hz: " + line);
        std::vector<std::string> words{"-array", array, "-offset", "0"};
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back(w.data());
        Context* ctx = aox_ctx_init((unsigned)argv.size(), argv.data());
        ASSERT_NE(ctx, nullptr);
        char address[AOX_ADDRESS_SIZE] = {};
        float az = NAN, el = NAN;
        EXPECT_EQ(aox_ctx_process_base64(ctx, line.c_str(), address, &az, &el), 0);
        EXPECT_NEAR(az, azimuth, 0.01);
        EXPECT_NEAR(el, elevation, 0.01);
        aox_ctx_finalize(ctx);
        ++read;
    }
    EXPECT_EQ(read, 24);
}
