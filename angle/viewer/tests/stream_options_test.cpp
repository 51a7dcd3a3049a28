// Command line of the streaming client.
#include "stream_options.h"

#include <gtest/gtest.h>

namespace {

TEST(StreamOptions, DefaultsAndValues) {
    StreamOptions o;
    std::string error;
    // An empty word list succeeds and leaves the defaults in place.
    ASSERT_TRUE(parse_stream_options({}, o, error));
    EXPECT_EQ(o.port, "28015");
    EXPECT_EQ(o.rate, 20.0);
    // The same o is reused, so these values replace the defaults just checked.
    ASSERT_TRUE(parse_stream_options({"-p", "4000", "-rate", "2.5", "-count", "10", "-tags", "2", "-array", "3x3",
                                      "-layout", "PRO", "-snr", "-3", "-seed", "7"},
                                     o, error))
        << error;
    EXPECT_EQ(o.port, "4000");
    EXPECT_EQ(o.rate, 2.5);
    EXPECT_EQ(o.count, 10);
    EXPECT_EQ(o.tags, 2);
    EXPECT_EQ(o.array, "3x3");
    EXPECT_EQ(o.layout, "PRO");
    // "-3" follows -snr, so it is read as that option's value and not as an option.
    EXPECT_EQ(o.snr_db, -3.0);
    EXPECT_EQ(o.seed, 7u);
}

TEST(StreamOptions, BadWordsAreNamed) {
    struct Case { std::vector<std::string> words; const char* error; };
    // Bad values give errors that name the option and quote the value. A missing value and an
    // unknown word each have their own wording, and a word without a dash is reported as an
    // unknown option.
    const Case cases[] = {
        {{"-p", "70000"}, "option -p: \"70000\" is not a port number (1 to 65535)"},
        {{"-rate", "0"}, "option -rate: \"0\" is not a rate above 0 and up to 10000 lines a second"},
        {{"-rate", "fast"}, "option -rate: \"fast\" is not a rate above 0 and up to 10000 lines a second"},
        {{"-count", "-1"}, "option -count: \"-1\" is not a line count of 0 or more"},
        {{"-tags", "0"}, "option -tags: \"0\" is not a tag count from 1 to 64"},
        {{"-layout", "ext"}, "option -layout: \"ext\" is not one of PRO, CTE, ACTE, EXT"},
        {{"-rate"}, "option -rate needs a value"},
        {{"-x", "1"}, "option -x is not known"},
        {{"stray"}, "option stray is not known"},
    };
    for (const Case& c : cases) {
        // A fresh o and error for each case keep one case from affecting the next.
        StreamOptions o;
        std::string error;
        EXPECT_FALSE(parse_stream_options(c.words, o, error));
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
