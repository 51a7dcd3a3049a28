// The simulated firmware's RTT control block and its writer, seen through the
// bridge as a host sees them.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "dapbridge.h"
#include "scenario_file.h"
#include "stream.h"

namespace {

using namespace std::chrono_literals;

// Builds a 32-bit word from four bytes, lowest first, as the target stores them. The top byte is
// widened before its shift so that bit 31 never lands in a signed int. For example, bytes 00 04 00
// 00 give 1024.
uint32_t word(const uint8_t *p) { return uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Brings a link up as a host does: init, list, open, then enable. Each step is checked with
// EXPECT, so a failing step is recorded and the test goes on. Leaving the object's scope frees the
// link.
struct Connected {
    dap_link *link = nullptr;
    Connected() {
        link = dap_init();
        dap_device dev{0, -1, 0, 0};
        EXPECT_EQ(list_dap_devices(link, &dev, "", nullptr, 0), DAP_OK);
        EXPECT_EQ(dap_open(link, &dev, 0, 10000000), DAP_OK);
        EXPECT_EQ(dap_enable(link, nullptr), DAP_OK);
    }
    ~Connected() { dap_free(link); }
};

// Polls a target word until it satisfies `done` (generous limit).
template <typename Pred>
bool wait_word(dap_link *link, uint32_t address, Pred done, uint32_t &value) {
    // A failed read counts as not done yet rather than as a failure. After a timeout, `value`
    // holds whatever the last read left in it.
    auto limit = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < limit) {
        if (dap_read_word(link, address, &value) == DAP_OK && done(value)) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// The puts callbacks are captureless lambdas given a null context, so the text they receive
// reaches the test only through these globals. The mutex guards g_last, and the condition variable
// wakes a test waiting on it.
std::mutex g_mutex;
std::condition_variable g_cv;
std::string g_last;

}  // namespace

TEST(Producer, DefaultTargetHasAControlBlockAndATextStream) {
    unsetenv("DAPBRIDGE_SCENARIO");
    Connected c;
    // An RTT control block is a 24-byte header followed by one 24-byte descriptor per up channel.
    // The header holds the id string, then the up count at offset 16 and the down count at offset
    // 20.
    uint8_t cb[24 + 3 * 24];
    ASSERT_EQ(dap_read_memory(c.link, 0x20000000, sizeof cb, cb), DAP_OK);
    EXPECT_EQ(std::memcmp(cb, "SEGGER RTT\0", 11), 0);
    EXPECT_EQ(word(cb + 16), 3u);
    EXPECT_EQ(word(cb + 20), 3u);
    // Each descriptor holds the name pointer at 0, the buffer at 4, the size at 8, WrOff at 12 and
    // RdOff at 16.
    const uint8_t *d = cb + 24;
    char name[16] = {0};
    ASSERT_EQ(dap_read_memory(c.link, word(d), 9, name), DAP_OK);
    EXPECT_STREQ(name, "Terminal");
    EXPECT_EQ(word(d + 8), 1024u);
    uint32_t wr;
    // 0x20000000 + 24 + 12 is the WrOff of the first descriptor. Waiting until it reaches 20 makes
    // sure the 20 bytes compared below are already there.
    ASSERT_TRUE(wait_word(c.link, 0x20000000 + 24 + 12, [](uint32_t w) { return w >= 20; }, wr));
    char text[21] = {0};
    ASSERT_EQ(dap_read_memory(c.link, word(d + 4), 20, text), DAP_OK);
    EXPECT_STREQ(text, "[00000000] sim: hear");
}

// The writer stops at WrOff 255 with RdOff 0. It keeps one byte free because WrOff equal to RdOff
// would read as an empty ring. 0x20000018 is the first descriptor.
TEST(Producer, FillsTheRingUpToOneFreeByteAndWaitsForTheHost) {
    ScenarioFile sf("[probe]\nrtt = 0x20000000\nrtt_size = 256\nstream = counter\nstream_rate = 0\n");
    Connected c;
    uint8_t desc[24];
    ASSERT_EQ(dap_read_memory(c.link, 0x20000018, 24, desc), DAP_OK);
    uint32_t buffer = word(desc + 4), wr;
    ASSERT_TRUE(wait_word(c.link, 0x20000018 + 12, [](uint32_t w) { return w == 255; }, wr));
    uint8_t ring[256];
    ASSERT_EQ(dap_read_memory(c.link, buffer, 256, ring), DAP_OK);
    for (uint32_t i = 0; i < 255; ++i) ASSERT_EQ(ring[i], dapsim::StreamSource::counter_byte(i)) << i;
    EXPECT_EQ(ring[255], 0);  // never written: it would have reached RdOff
    // The host reads 100 bytes; the writer moves on by as many and stops again.
    ASSERT_EQ(dap_write_word(c.link, 0x20000018 + 16, 100), DAP_OK);
    // With RdOff at 100, the writer may go up to 99. Index 255 takes stream byte 255, then indices
    // 0..98 take bytes 256..354, which makes 355 bytes in all.
    ASSERT_TRUE(wait_word(c.link, 0x20000018 + 12, [](uint32_t w) { return w == 99; }, wr));
    ASSERT_EQ(dap_read_memory(c.link, buffer, 256, ring), DAP_OK);
    EXPECT_EQ(ring[255], dapsim::StreamSource::counter_byte(255));
    EXPECT_EQ(ring[98], dapsim::StreamSource::counter_byte(256 + 98));
    EXPECT_EQ(ring[99], dapsim::StreamSource::counter_byte(99));  // not yet read by the host: kept
}

TEST(Producer, StreamArrivesWholeAndTheEndIsAnnounced) {
    constexpr uint32_t kTotal = 1 << 20;
    ScenarioFile sf(
        "[probe]\nram = 0x20000000 0x4000\nrtt = 0x20000100\nrtt_size = 4096\nstream = counter\n"
        "stream_rate = 0\nstream_bytes = 1048576\n");
    g_last.clear();
    libdap_set_puts_callback(
        [](const char *t, void *) {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_last = t;
            g_cv.notify_all();
        },
        nullptr);
    {
        Connected c;
        const uint32_t desc = 0x20000100 + 24;
        uint8_t d[24];
        ASSERT_EQ(dap_read_memory(c.link, desc, 24, d), DAP_OK);
        const uint32_t buffer = word(d + 4), size = word(d + 8);
        std::vector<uint8_t> chunk(size);
        uint32_t rd = 0;
        uint64_t got = 0;
        auto limit = std::chrono::steady_clock::now() + 120s;
        while (got < kTotal && std::chrono::steady_clock::now() < limit) {
            uint32_t wr;
            ASSERT_EQ(dap_read_word(c.link, desc + 12, &wr), DAP_OK);
            ASSERT_LT(wr, size);
            if (wr == rd) continue;
            // Only the contiguous part is read, so once the writer has wrapped, the host first
            // reads to the ring's end. For example, with size 4096, rd 4000 and wr 100, n is 96
            // and rd becomes 0; the next pass reads the other 100.
            uint32_t n = wr > rd ? wr - rd : size - rd;
            ASSERT_EQ(dap_read_memory(c.link, buffer + rd, n, chunk.data()), DAP_OK);
            for (uint32_t i = 0; i < n; ++i)
                ASSERT_EQ(chunk[i], dapsim::StreamSource::counter_byte(got + i)) << "at " << got + i;
            got += n;
            rd = (rd + n) % size;
            // Storing RdOff hands the read bytes back to the writer. Without it, the writer would
            // stop once the ring is full.
            ASSERT_EQ(dap_write_word(c.link, desc + 16, rd), DAP_OK);
        }
        EXPECT_EQ(got, kTotal);
        std::unique_lock<std::mutex> lock(g_mutex);
        EXPECT_TRUE(g_cv.wait_for(lock, 60s, [] { return !g_last.empty(); }));
        EXPECT_EQ(g_last, "sim: stream of 1048576 bytes complete and drained");
    }
    libdap_set_puts_callback(nullptr, nullptr);
}

// 355 is the 255 + 100 bytes written. Unread is the distance forward from RdOff 100 to WrOff 99:
// 99 - 100 + 256 = 255. g_last is checked only after the link is freed and the callback cleared.
TEST(Producer, ReportsAtItsStopWhatItWroteAndWhatTheHostHasNotRead) {
    // A ring of 256 bytes that the firmware fills up to one free byte; the
    // host releases 100 of them, then the probe is freed.
    ScenarioFile sf("[probe]\nrtt_size = 256\nstream = counter\nstream_rate = 0\nstream_report = yes\n");
    g_last.clear();
    libdap_set_puts_callback(
        [](const char *t, void *) {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_last = t;
        },
        nullptr);
    {
        Connected c;
        uint32_t wr;
        ASSERT_TRUE(wait_word(c.link, 0x20000018 + 12, [](uint32_t w) { return w == 255; }, wr));
        ASSERT_EQ(dap_write_word(c.link, 0x20000018 + 16, 100), DAP_OK);
        ASSERT_TRUE(wait_word(c.link, 0x20000018 + 12, [](uint32_t w) { return w == 99; }, wr));
    }
    libdap_set_puts_callback(nullptr, nullptr);
    EXPECT_EQ(g_last, "sim: stream stopped after 355 bytes, 255 of them not read");
}

// The value of `name` in a record file's line; -1 when it is not there.
long long record_value(const std::string &path, const std::string &name) {
    std::ifstream in(path);
    std::string pair;
    // Tokens are split at whitespace and compared against the prefix `name=`, so dap_read would
    // not match dap_read_word=. The first match wins, a missing file gives -1, and a non-numeric
    // value makes stoll throw.
    while (in >> pair)
        if (pair.compare(0, name.size() + 1, name + "=") == 0) return std::stoll(pair.substr(name.size() + 1));
    return -1;
}

TEST(Producer, RecordFileFollowsTheCallsAndTheStreamAndKeepsItsLastFigures) {
    // As in the report above: 255 bytes written, 100 released, 100 more
    // written. The record says so while the link lives and after dap_free.
    char dir[] = "/tmp/dapbridge-record-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string record = std::string(dir) + "/record";
    ScenarioFile sf("record = " + record + "\n[probe]\nrtt_size = 256\nstream = counter\nstream_rate = 0\n");
    {
        Connected c;
        uint32_t wr;
        ASSERT_TRUE(wait_word(
            c.link, 0x20000018 + 12, [](uint32_t w) { return w == 255; }, wr));
        // Before the host reads anything, both figures equal the 255 bytes written so far.
        EXPECT_EQ(record_value(record, "released"), 255);
        EXPECT_EQ(record_value(record, "unread"), 255);
        ASSERT_EQ(dap_write_word(c.link, 0x20000018 + 16, 100), DAP_OK);
        ASSERT_TRUE(wait_word(
            c.link, 0x20000018 + 12, [](uint32_t w) { return w == 99; }, wr));
        EXPECT_EQ(record_value(record, "dap_init"), 1);
        EXPECT_EQ(record_value(record, "dap_open"), 1);
        EXPECT_EQ(record_value(record, "dap_write_word"), 1);
        EXPECT_EQ(record_value(record, "dap_free"), 0);
        EXPECT_GE(record_value(record, "dap_read_word"), 2);
    }
    // After dap_free the record keeps its last figures: 355 written and 255 unread, as in the
    // report test.
    EXPECT_EQ(record_value(record, "released"), 355);
    EXPECT_EQ(record_value(record, "unread"), 255);
    EXPECT_EQ(record_value(record, "dap_free"), 1);
    std::remove(record.c_str());
    rmdir(dir);
}

TEST(Producer, PokesCorruptTheBlockAfterTheFirmwareWroteIt) {
    // The pokes land on the block the firmware built. 0x20000020 is the first descriptor's size
    // field (0x20000018 + 8), which is set to 0. The id text goes to 0x20000101, and stream none
    // keeps the writer idle.
    ScenarioFile sf("[probe]\nstream = none\nword = 0x20000020 0\ntext = 0x20000101 SEGGER RTT\n");
    Connected c;
    uint32_t size;
    ASSERT_EQ(dap_read_word(c.link, 0x20000020, &size), DAP_OK);
    EXPECT_EQ(size, 0u);
    char id[12] = {0};
    ASSERT_EQ(dap_read_memory(c.link, 0x20000101, 11, id), DAP_OK);
    EXPECT_STREQ(id, "SEGGER RTT");
}
