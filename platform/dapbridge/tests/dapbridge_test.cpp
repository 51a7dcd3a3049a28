// The bridge's calls against scenario files: probe choice, state rules,
// memory, flash download, injected faults and the callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "dapbridge.h"
#include "scenario_file.h"

namespace {

// Guards both text lists, since texts can arrive from the firmware's thread as well as from the
// test's own thread.
std::mutex g_text_mutex;
std::vector<std::string> g_texts;

// Puts callback that appends every text it receives and ignores its user pointer.
void collect_text(const char *text, void *) {
    std::lock_guard<std::mutex> lock(g_text_mutex);
    g_texts.push_back(text);
}

// While one exists, every library text is collected: construction drops texts from earlier tests
// and installs collect_text, destruction removes the callback, and texts() returns a copy taken
// under the lock so the callback can keep appending.
struct TextCollector {
    TextCollector() {
        g_texts.clear();
        libdap_set_puts_callback(collect_text, nullptr);
    }
    ~TextCollector() { libdap_set_puts_callback(nullptr, nullptr); }
    std::vector<std::string> texts() {
        std::lock_guard<std::mutex> lock(g_text_mutex);
        return g_texts;
    }
};

// A link with its only (or chosen) probe open and the target connected.
struct Connected {
    dap_link *link = nullptr;
    // An id of 0 and an index of -1 mean no probe is chosen yet; list_dap_devices fills both in.
    dap_device dev{0, -1, 0, 0};
    // With the default empty filter the scenario must hold exactly one probe. Otherwise
    // list_dap_devices fails, and the EXPECTs below report it.
    explicit Connected(const char *filter = "") {
        link = dap_init();
        // When dap_init fails, link stays null, and tests check c.link before they use it.
        if (!link) return;
        EXPECT_EQ(list_dap_devices(link, &dev, filter, nullptr, 0), DAP_OK);
        EXPECT_EQ(dap_open(link, &dev, 0, 10000000), DAP_OK);
        uint32_t idcode = 0;
        EXPECT_EQ(dap_enable(link, &idcode), DAP_OK);
    }
    // Runs even when link is null; the state-rules test shows that dap_free accepts null.
    ~Connected() { dap_free(link); }
};

// Two probes whose device-list lines read "AAA111 P1" and "BBB222 P2".
const char *kTwoProbes = "[probe]\nserial = AAA111\nproduct = P1\n[probe]\nserial = BBB222\nproduct = P2\n";

}  // namespace

// Each case gets its own scenario file and link. "bbb" picks BBB222 regardless of case. "SN1"
// stays ambiguous because it also lies inside SN12, so both probes are listed.
TEST(DapBridge, DeviceListChoosesOneOrListsTheCandidates) {
    struct Case {
        const char *scenario;
        const char *filter;
        int result;
        int index;  // -1: none selected
        const char *text;
    } cases[] = {
        {"", "", DAP_ERR_NO_DEVICE, -1, ""},
        {"[probe]\nserial = ONLY1\n", "", DAP_OK, 0, ""},
        {kTwoProbes, "", DAP_ERR_MULTIPLE_DEVICES, -1, "AAA111 P1\nBBB222 P2"},
        {kTwoProbes, "bbb", DAP_OK, 1, ""},
        {kTwoProbes, "DAPLink AAA111", DAP_OK, 0, ""},
        {kTwoProbes, "zzz", DAP_ERR_NO_DEVICE, -1, ""},
        {"[probe]\nserial = SN1\n[probe]\nserial = SN12\n", "SN1", DAP_ERR_MULTIPLE_DEVICES, -1, "SN1 DAPLink CMSIS-DAP (simulated)\nSN12 DAPLink CMSIS-DAP (simulated)"},
    };
    for (const Case &c : cases) {
        ScenarioFile sf(c.scenario);
        dap_link *link = dap_init();
        ASSERT_NE(link, nullptr);
        dap_device dev{0, -1, 0, 0};
        char text[1024];
        // The buffer is prefilled with 'x', so EXPECT_STREQ proves the call wrote a terminated
        // string, and an empty one where no list is expected.
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(list_dap_devices(link, &dev, c.filter, text, sizeof text), c.result) << c.filter;
        // The id is nonzero exactly when one probe was selected.
        EXPECT_EQ(dev.id != 0, c.index >= 0) << c.filter;
        if (c.index >= 0) {
            EXPECT_EQ(dev.index, c.index);
        }
        EXPECT_STREQ(text, c.text) << c.filter;
        dap_free(link);
    }
}

// The full list "AAA111 P1\nBBB222 P2" needs 20 bytes, but only 14 are given. The first line plus
// its terminator takes 10, the second line does not fit, so the text ends after the first line
// without its newline.
TEST(DapBridge, DeviceListIsCutAtALineThatFits) {
    ScenarioFile sf(kTwoProbes);
    dap_link *link = dap_init();
    dap_device dev{0, -1, 0, 0};
    char text[14];
    EXPECT_EQ(list_dap_devices(link, &dev, "", text, sizeof text), DAP_ERR_MULTIPLE_DEVICES);
    EXPECT_STREQ(text, "AAA111 P1");
    dap_free(link);
}

// Calls made before dap_open give NOT_OPEN. Target calls made after dap_open but before dap_enable
// give NO_TARGET. dap_enable returns the idcode set in the scenario.
TEST(DapBridge, CallsNeedAnOpenProbeAndAConnectedTarget) {
    ScenarioFile sf("[probe]\nserial = S1\nidcode = 0x12345678\n");
    dap_link *link = dap_init();
    ASSERT_NE(link, nullptr);
    uint32_t value;
    char buf[16];
    EXPECT_EQ(dap_enable(link, &value), DAP_ERR_NOT_OPEN);
    EXPECT_EQ(dap_info_get_vendor(link, buf, sizeof buf), DAP_ERR_NOT_OPEN);
    // This device was never returned by list_dap_devices, so opening it is an argument error.
    dap_device bogus{7, 6, 0, 0};
    EXPECT_EQ(dap_open(link, &bogus, 0, 1000000), DAP_ERR_ARGUMENT);
    dap_device dev{0, -1, 0, 0};
    ASSERT_EQ(list_dap_devices(link, &dev, "", nullptr, 0), DAP_OK);
    // A 0 in the last argument, or a 1 in the third, is rejected before anything is opened.
    EXPECT_EQ(dap_open(link, &dev, 0, 0), DAP_ERR_ARGUMENT);
    EXPECT_EQ(dap_open(link, &dev, 1, 1000000), DAP_ERR_ARGUMENT);
    ASSERT_EQ(dap_open(link, &dev, 0, 1000000), DAP_OK);
    EXPECT_EQ(dap_read_word(link, 0x20000000, &value), DAP_ERR_NO_TARGET);
    EXPECT_EQ(dap_prepare_downloading(link, "alder"), DAP_ERR_NO_TARGET);
    ASSERT_EQ(dap_enable(link, &value), DAP_OK);
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_EQ(dap_info_get_ser_num(link, buf, sizeof buf), DAP_OK);
    EXPECT_STREQ(buf, "S1");
    // A 5-byte buffer receives the product cut to 4 characters plus the terminator.
    EXPECT_EQ(dap_info_get_product(link, buf, 5), DAP_OK);
    EXPECT_STREQ(buf, "DAPL");
    // A zero-length buffer is an argument error, not an empty result.
    EXPECT_EQ(dap_info_get_capabilities(link, buf, 0), DAP_ERR_ARGUMENT);
    // A reset leaves the target to be connected again.
    EXPECT_EQ(dap_reset_and_run(link, 0), DAP_OK);
    EXPECT_EQ(dap_read_word(link, 0x20000000, &value), DAP_ERR_NO_TARGET);
    dap_free(link);
    dap_free(nullptr);
}

// Each failing case pokes past an edge. 0x2000FFFC+8 runs 4 bytes past the end of RAM, and
// 0x87FFF+2 runs past the end of flash. 0x10000000 lies in neither region. 0xFFFFFFFF+2 wraps past
// 32 bits and must still be refused.
TEST(DapBridge, MemoryAccessStaysInsideOneRegion) {
    ScenarioFile sf("[probe]\nflash = 0 0x88000\nram = 0x20000000 0x10000\nrtt = none\n");
    Connected c;
    ASSERT_NE(c.link, nullptr);
    struct Case {
        uint32_t address, size;
        int result;
    } cases[] = {
        {0x20000000, 0x10000, DAP_OK}, {0x0, 0x88000, DAP_OK},         {0x2000FFFC, 8, DAP_ERR_MEMORY},
        {0x87FFF, 2, DAP_ERR_MEMORY},   {0x10000000, 4, DAP_ERR_MEMORY}, {0xFFFFFFFF, 2, DAP_ERR_MEMORY},
    };
    // Sized for the largest case, the whole flash.
    std::vector<uint8_t> buf(0x88000);
    for (const Case &k : cases)
        EXPECT_EQ(dap_read_memory(c.link, k.address, k.size, buf.data()), k.result) << std::hex << k.address;

    uint32_t value = 0;
    EXPECT_EQ(dap_write_word(c.link, 0x20000010, 0xCAFEF00D), DAP_OK);
    EXPECT_EQ(dap_read_word(c.link, 0x20000010, &value), DAP_OK);
    EXPECT_EQ(value, 0xCAFEF00Du);
    // A word address that is not a multiple of 4 is an argument error, which is distinct from an
    // out-of-region error.
    EXPECT_EQ(dap_read_word(c.link, 0x20000011, &value), DAP_ERR_ARGUMENT);
    EXPECT_EQ(dap_write_word(c.link, 0x4000, 1), DAP_ERR_MEMORY);  // flash needs the algorithm
    EXPECT_EQ(dap_read_word(c.link, 0x4000, &value), DAP_OK);
    EXPECT_EQ(value, 0xFFFFFFFFu);  // erased flash
}

namespace {
// Records every progress value. The user pointer leads to a call counter, which proves the
// callback gets its user pointer on each call.
std::vector<int> g_progress;
void collect_progress(dap_link *, int progress, void *user) {
    g_progress.push_back(progress);
    *static_cast<int *>(user) += 1;
}
}  // namespace

// mkstemp only reserves a unique name. The file is removed at once, so the first run finds no
// image and starts with erased flash.
TEST(DapBridge, FlashDownloadNeedsTheFamilyAlgorithmAndPersists) {
    char image[] = "/tmp/dapbridge-flash-XXXXXX";
    close(mkstemp(image));
    std::remove(image);
    ScenarioFile sf(std::string("[probe]\nrtt = none\nflash_image = ") + image + "\n");
    TextCollector texts;
    std::vector<uint8_t> data(10000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    {
        Connected c;
        ASSERT_NE(c.link, nullptr);
        // Downloading before any preparation fails, and an unknown family fails too, with a text
        // that is checked below.
        EXPECT_EQ(dap_download_data(c.link, 0x4000, data.data(), uint32_t(data.size())), DAP_ERR_NOT_PREPARED);
        EXPECT_EQ(dap_prepare_downloading(c.link, "oak"), DAP_ERR_UNKNOWN_FAMILY);
        ASSERT_EQ(dap_prepare_downloading(c.link, "alder"), DAP_OK);
        int calls = 0;
        g_progress.clear();
        libdap_set_download_progress_cb(collect_progress, &calls);
        ASSERT_EQ(dap_download_data(c.link, 0x4000, data.data(), uint32_t(data.size())), DAP_OK);
        libdap_set_download_progress_cb(nullptr, nullptr);
        ASSERT_FALSE(g_progress.empty());
        // Progress never goes backwards and ends at the total byte count, 10000.
        EXPECT_TRUE(std::is_sorted(g_progress.begin(), g_progress.end()));
        EXPECT_EQ(g_progress.back(), 10000);
        EXPECT_EQ(calls, int(g_progress.size()));
        // The target restarts; flash stays.
        ASSERT_EQ(dap_reset_and_run(c.link, 0), DAP_OK);
        ASSERT_EQ(dap_enable(c.link, nullptr), DAP_OK);
        std::vector<uint8_t> back(data.size());
        ASSERT_EQ(dap_read_memory(c.link, 0x4000, uint32_t(back.size()), back.data()), DAP_OK);
        EXPECT_EQ(back, data);
    }
    auto t = texts.texts();
    EXPECT_NE(std::find(t.begin(), t.end(), "unknown chip family `oak`"), t.end());
    EXPECT_NE(std::find(t.begin(), t.end(), "flash algorithm for alder loaded"), t.end());
    {
        // A fresh link builds a new target, which loads its flash from the image file written by
        // the first run.
        Connected c;  // a new run reads the same flash back from the image file
        std::vector<uint8_t> back(data.size());
        ASSERT_EQ(dap_read_memory(c.link, 0x4000, uint32_t(back.size()), back.data()), DAP_OK);
        EXPECT_EQ(back, data);
    }
    std::ifstream f(image, std::ios::binary | std::ios::ate);
    // The image holds the whole flash (0x88000 bytes), not just the 10000 bytes that were written.
    EXPECT_EQ(int(f.tellg()), 0x88000);
    std::remove(image);
}

namespace {
// Keeps each text together with the thread that sent it, so the boot report can be checked to come
// from the firmware's thread.
std::vector<std::pair<std::string, std::thread::id>> g_threaded_texts;
void collect_text_thread(const char *text, void *) {
    std::lock_guard<std::mutex> lock(g_text_mutex);
    g_threaded_texts.emplace_back(text, std::this_thread::get_id());
}
}  // namespace

// The page at 0x86000 is 8192 bytes long, so it ends exactly at the flash end 0x88000. Two boot
// texts are expected: one from the first start, which reads erased words, and one after the reset,
// which reads the written bytes. The bytes 78 56 34 12 read little-endian give 0x12345678, and 00
// 40 00 00 give 0x00004000.
TEST(DapBridge, TheBootCodeReportsTheSpecialPageFromTheFirmwaresThread) {
    ScenarioFile sf("[probe]\nrtt = none\nspecial_page = 0x86000\n");
    g_threaded_texts.clear();
    libdap_set_puts_callback(collect_text_thread, nullptr);
    {
        Connected c;
        ASSERT_NE(c.link, nullptr);
        ASSERT_EQ(dap_prepare_downloading(c.link, "alder"), DAP_OK);
        std::vector<uint8_t> page(8192, 0xFF);
        const uint8_t marker[4] = {0x78, 0x56, 0x34, 0x12}, entry[4] = {0x00, 0x40, 0x00, 0x00};
        std::memcpy(&page[0x1FF0], marker, 4);
        std::memcpy(&page[0x1FFC], entry, 4);
        ASSERT_EQ(dap_download_data(c.link, 0x86000, page.data(), uint32_t(page.size())), DAP_OK);
        ASSERT_EQ(dap_reset_and_run(c.link, 0), DAP_OK);
    }  // dap_free waits for the firmware's thread
    libdap_set_puts_callback(nullptr, nullptr);
    std::vector<std::string> boots;
    for (const auto &[text, thread] : g_threaded_texts)
        if (text.rfind("sim: boot: ", 0) == 0) {
            boots.push_back(text);
            // The boot text must arrive on a thread other than the test's.
            EXPECT_NE(thread, std::this_thread::get_id());
        }
    EXPECT_EQ(boots, (std::vector<std::string>{"sim: boot: entry 0xFFFFFFFF, read protection word 0xFFFFFFFF",
                                               "sim: boot: entry 0x00004000, read protection word 0x12345678"}));
}

// Calls 2 and 3 of dap_read_word fail with -7. Every dap_read_memory whose range holds 0x20000010
// fails with the default code. The first three dap_enable calls fail with 5.
TEST(DapBridge, InjectedFailuresHitTheNumberedCalls) {
    ScenarioFile sf(
        "fail = dap_read_word from=2 count=2 code=-7\n"
        "fail = dap_read_memory addr=0x20000010 count=0\n"
        "fail = dap_enable count=3 code=5\n"
        "[probe]\nrtt = none\n");
    dap_link *link = dap_init();
    dap_device dev{0, -1, 0, 0};
    ASSERT_EQ(list_dap_devices(link, &dev, "", nullptr, 0), DAP_OK);
    ASSERT_EQ(dap_open(link, &dev, 0, 1000000), DAP_OK);
    std::vector<int> enable;
    for (int i = 0; i < 4; ++i) enable.push_back(dap_enable(link, nullptr));
    EXPECT_EQ(enable, (std::vector<int>{5, 5, 5, DAP_OK}));
    uint32_t v;
    std::vector<int> words;
    for (int i = 0; i < 4; ++i) words.push_back(dap_read_word(link, 0x20000000, &v));
    EXPECT_EQ(words, (std::vector<int>{DAP_OK, -7, -7, DAP_OK}));
    uint8_t buf[32];
    // The range 0x20000000 to 0x2000000F stops short of 0x20000010, so this read succeeds. The
    // 32-byte read and the read from 0x2000000C to 0x20000013 both hold that address and fail.
    EXPECT_EQ(dap_read_memory(link, 0x20000000, 16, buf), DAP_OK);
    EXPECT_EQ(dap_read_memory(link, 0x20000000, 32, buf), DAP_ERR_TRANSFER);
    EXPECT_EQ(dap_read_memory(link, 0x2000000C, 8, buf), DAP_ERR_TRANSFER);
    dap_free(link);
}

TEST(DapBridge, SayEntriesSendTextsOfTheirLengthAtTheNumberedCalls) {
    // A talkative library: the 2nd and 3rd word reads talk at length, every
    // dap_open briefly (cut to its length), every dap_init (counted
    // process-wide) padded.
    ScenarioFile sf(
        "say = dap_read_word bytes=100000 from=2 count=2\n"
        "say = dap_open bytes=9\n"
        "say = dap_init bytes=24\n"
        "[probe]\nrtt = none\n");
    TextCollector texts;
    {
        Connected c;
        uint32_t v;
        for (int i = 0; i < 4; ++i) ASSERT_EQ(dap_read_word(c.link, 0x20000000, &v), DAP_OK);
    }
    std::vector<std::string> said = texts.texts();
    // Exactly four texts are expected: one each from dap_init and dap_open, and one from each of
    // the 2nd and 3rd word reads. The 1st and 4th word reads stay silent.
    ASSERT_EQ(said.size(), 4u);
    // rfind with position 0 checks for a prefix.
    EXPECT_EQ(said[0].rfind("sim: dap_init #", 0), 0u) << said[0];
    EXPECT_EQ(said[0].size(), 24u);
    EXPECT_EQ(said[0].back(), '.');
    // The dap_open text is cut to its 9-byte length.
    EXPECT_EQ(said[1], "sim: dap_");
    for (int k : {2, 3}) {
        // Each long text is headed by the call's number, then filled with dots up to 100000 bytes.
        std::string head = "sim: dap_read_word #" + std::to_string(k) + ": ";
        EXPECT_EQ(said[size_t(k)].size(), 100000u);
        EXPECT_EQ(said[size_t(k)].substr(0, head.size()), head);
        EXPECT_EQ(said[size_t(k)].find_first_not_of('.', head.size()), std::string::npos);
    }
}

// Only the 2nd word read is corrupted, since the count defaults to 1. The first memory read gets
// its first four bytes replaced by 0x04030201 stored little-endian (01 02 03 04), while the
// remaining bytes keep their real value 0x11.
TEST(DapBridge, CorruptedReadsReturnTheScenarioValue) {
    ScenarioFile sf(
        "corrupt = dap_read_word value=0xDEADBEEF from=2\n"
        "corrupt = dap_read_memory value=0x04030201\n"
        "[probe]\nrtt = none\nword = 0x20000000 0x11111111\nword = 0x20000004 0x11111111\n");
    Connected c;
    uint32_t v;
    ASSERT_EQ(dap_read_word(c.link, 0x20000000, &v), DAP_OK);
    EXPECT_EQ(v, 0x11111111u);
    ASSERT_EQ(dap_read_word(c.link, 0x20000000, &v), DAP_OK);
    EXPECT_EQ(v, 0xDEADBEEFu);
    uint8_t b[6];
    ASSERT_EQ(dap_read_memory(c.link, 0x20000000, 6, b), DAP_OK);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 6), (std::vector<uint8_t>{1, 2, 3, 4, 0x11, 0x11}));
}

TEST(DapBridge, TargetsComeAndGoAsTheTargetFileSays) {
    // A production line: chip 1 is written, taken off, chip 2 (whose reads
    // come back corrupted) is put on, then chip 1 again.
    ScenarioFile seat_file("");
    // The path is derived from a scenario file's unique path, so runs do not clash; seat()
    // rewrites the number in it.
    const std::string seat_path = seat_file.path() + ".target";
    auto seat = [&](const char *n) { std::ofstream(seat_path) << n; };
    seat("1");
    // The corruption matches only while chip 2 is seated, and the count of 0 makes it hit every
    // such read.
    ScenarioFile sf("corrupt = dap_read_memory value=0x04030201 count=0 target=2\n"
                    "[probe]\nrtt = none\ntarget_file = " + seat_path + "\n");
    Connected c;
    ASSERT_EQ(dap_prepare_downloading(c.link, "alder"), DAP_OK);
    const uint8_t data[8] = {9, 9, 9, 9, 8, 8, 8, 8};
    ASSERT_EQ(dap_download_data(c.link, 0x4000, data, 8), DAP_OK);
    uint8_t b[8];
    ASSERT_EQ(dap_read_memory(c.link, 0x4000, 8, b), DAP_OK);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 8), std::vector<uint8_t>(data, data + 8));

    // An empty file and "0" both mean that no chip is seated, so every call that reaches the
    // target gives NO_TARGET.
    for (const char *none : {"", "0"}) {
        seat(none);
        EXPECT_EQ(dap_enable(c.link, nullptr), DAP_ERR_NO_TARGET) << none;
        EXPECT_EQ(dap_read_memory(c.link, 0x4000, 8, b), DAP_ERR_NO_TARGET) << none;
        EXPECT_EQ(dap_reset_and_run(c.link, 0), DAP_ERR_NO_TARGET) << none;
    }
    std::remove(seat_path.c_str());
    EXPECT_EQ(dap_enable(c.link, nullptr), DAP_ERR_NO_TARGET) << "no file: no target";

    seat("2");
    // Seating a different chip drops the connection; reads fail until dap_enable connects again.
    EXPECT_EQ(dap_read_memory(c.link, 0x4000, 8, b), DAP_ERR_NO_TARGET) << "a new chip is connected first";
    ASSERT_EQ(dap_enable(c.link, nullptr), DAP_OK);
    // The preparation done for chip 1 does not carry over to chip 2.
    EXPECT_EQ(dap_download_data(c.link, 0x4000, data, 8), DAP_ERR_NOT_PREPARED);
    ASSERT_EQ(dap_read_memory(c.link, 0x4000, 8, b), DAP_OK);
    // Chip 2's flash is erased (0xFF), and the corruption replaces its first four bytes with 01 02
    // 03 04.
    EXPECT_EQ(std::vector<uint8_t>(b, b + 8), (std::vector<uint8_t>{1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF}))
        << "a chip of its own, erased, whose reads are corrupted";

    seat("1");
    // Chip 1 needs connecting again after the swap, and it still holds the 8 bytes written
    // earlier.
    ASSERT_EQ(dap_enable(c.link, nullptr), DAP_OK);
    ASSERT_EQ(dap_read_memory(c.link, 0x4000, 8, b), DAP_OK);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 8), std::vector<uint8_t>(data, data + 8)) << "chip 1 kept its flash";
    std::remove(seat_path.c_str());
}

TEST(DapBridge, InitFailsOrWaitsAsTheScenarioSays) {
    TextCollector texts;
    {
        ScenarioFile sf("fail = dap_init count=0\n");
        EXPECT_EQ(dap_init(), nullptr);
    }
    {
        ScenarioFile sf("delay = dap_init us=100000\n[probe]\n");
        auto start = std::chrono::steady_clock::now();
        dap_link *link = dap_init();
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
        EXPECT_NE(link, nullptr);
        dap_free(link);
    }
    {
        ScenarioFile sf("[probe]\nram = 1\n");
        EXPECT_EQ(dap_init(), nullptr);
        auto t = texts.texts();
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(t.back(), "scenario " + sf.path() + ":2: 'ram' needs 'address size'");
    }
}

TEST(DapBridge, ClearingACallbackWaitsForItsRunningCalls) {
    // The callback is a lambda without captures, so that it can serve as a plain function pointer;
    // it reaches its promises through statics, which are reset on each run.
    static std::promise<void> entered, release;
    entered = {};
    release = {};
    static std::shared_future<void> go;
    go = release.get_future().share();
    libdap_set_puts_callback(
        [](const char *, void *) {
            entered.set_value();
            go.wait();
        },
        nullptr);
    ScenarioFile sf("[probe]\nrtt = none\n");
    Connected c;
    std::thread caller([&] { dap_prepare_downloading(c.link, "oak"); });  // emits a text
    entered.get_future().wait();
    auto clearing = std::async(std::launch::async, [] { libdap_set_puts_callback(nullptr, nullptr); });
    // The callback is still blocked inside, so clearing must not finish within 200 ms; it returns
    // only once release lets the callback go.
    EXPECT_EQ(clearing.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    release.set_value();
    clearing.wait();
    caller.join();
}

// A callback clears itself from inside its own call without hanging, and later texts find no
// callback.
TEST(DapBridge, ACallbackMayClearItself) {
    int calls = 0;
    libdap_set_puts_callback(
        [](const char *, void *user) {
            ++*static_cast<int *>(user);
            libdap_set_puts_callback(nullptr, nullptr);
        },
        &calls);
    ScenarioFile sf("[probe]\nrtt = none\n");
    Connected c;
    EXPECT_EQ(dap_prepare_downloading(c.link, "oak"), DAP_ERR_UNKNOWN_FAMILY);
    EXPECT_EQ(dap_prepare_downloading(c.link, "oak"), DAP_ERR_UNKNOWN_FAMILY);
    EXPECT_EQ(calls, 1);  // the second text finds no callback
}

// 100000 bytes at 1000000 bytes per second take 100 ms. Each of the 11 accesses (one memory read
// and ten word reads) adds the 1000 us latency, 11 ms in all. RAM is enlarged to 0x20000 because
// 100000 bytes would not fit in the default 0x10000.
TEST(DapBridge, TransfersTakeTheLinkTime) {
    ScenarioFile sf("[probe]\nrtt = none\nlatency_us = 1000\nbandwidth = 1000000\nram = 0x20000000 0x20000\n");
    Connected c;
    std::vector<uint8_t> buf(100000);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(dap_read_memory(c.link, 0x20000000, uint32_t(buf.size()), buf.data()), DAP_OK);
    uint32_t v;
    for (int i = 0; i < 10; ++i) ASSERT_EQ(dap_read_word(c.link, 0x20000000, &v), DAP_OK);
    auto took = std::chrono::steady_clock::now() - start;
    // 100 ms of bytes plus 11 latencies at the least.
    EXPECT_GE(took, std::chrono::microseconds(100000 + 11 * 1000));
}
