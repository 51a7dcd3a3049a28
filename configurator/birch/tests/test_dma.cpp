/*
 * Exercises DMA request naming and the packing of selected request ids into per-group control
 * words. There are two groups, ids 0–9 and 16–26. Each group's ids are packed into a 32-bit word
 * of 4-bit slots, rendered as DmaCtrl writes, and checked against the limit of eight per group.
 */
#include <gtest/gtest.h>

#include "birch_dma.h"
#include "test_support.h"

using namespace Birch;

TEST(BirchDma, NamesOfBothGroups)
{
    EXPECT_STREQ(dma_request_name(0), "UART0.RX");
    EXPECT_STREQ(dma_request_name(9), "ADC");
    EXPECT_STREQ(dma_request_name(16), "UART0.TX");
    EXPECT_STREQ(dma_request_name(21), "!!!!QDEC1");
    EXPECT_STREQ(dma_request_name(26), "!!!!QDEC2");
    // Ids between and around the two groups have no name.
    for (int id : {-1, 10, 15, 27}) EXPECT_STREQ(dma_request_name(id), "UNKNOWN DMA") << id;
}

TEST(BirchDma, PackedGroupWords)
{
    // One call of pack_dma_selection: the ids given, the group bounds, and the expected result,
    // word and remap flag.
    struct Case {
        std::set<int> ids;
        int first, last;
        bool ok;
        uint32_t value;
        bool remap;
    } cases[] = {
        {{}, 0, 9, true, 0, false},
        {{0, 2}, 0, 9, true, 0x20, false},
        {{0, 2, 8}, 0, 9, true, 0x820, true},
        {{16, 26, 30, 5}, 16, 26, true, 0xA0, true},
        // Nine ids: the word holds the eight found from the top.
        {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, 9, false, 0x98765432, true},
        {{16, 17, 18, 19, 20, 22, 23, 24}, 16, 26, true, 0x87643210, true},
    };
    // Each id takes one 4-bit slot holding its offset from first, lowest slot first, so {0, 2, 8}
    // gives 0x820. Ids outside first..last, such as 30 and 5, are ignored. In every case here,
    // remap is set exactly when some offset is 8 or more.
    for (const Case& c : cases) {
        // Both outputs start opposite to the expected ones, so the checks prove each call writes
        // them, even when it fails.
        uint32_t value = 1;
        bool remap = !c.remap;
        EXPECT_EQ(pack_dma_selection(c.ids, &value, c.first, c.last, &remap), c.ok);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(remap, c.remap);
    }
}

TEST(BirchDma, GeneratedMapping)
{
    const std::string head = "// SYSCTRL_SelectUsedDmaItems(...)\n";
    // A group that needs no remap emits no write. {0, 25, 16} writes only group 1, as word index
    // 1, with offsets 0 and 9.
    EXPECT_EQ(dma_select_text({0, 2}), head);
    EXPECT_EQ(dma_select_text({0, 2, 8}), head + "APB_SYSCTRL->DmaCtrl[0] = 0x00000820;\n");
    EXPECT_EQ(dma_select_text({0, 25, 16}), head + "APB_SYSCTRL->DmaCtrl[1] = 0x00000090;\n");
    EXPECT_EQ(dma_select_text({16, 17, 18, 19, 20, 22, 23, 24, 25}),
              head + "#error DMA config is wrong: too many selected\n");
}

TEST(BirchDma, GroupCheckReportsTheWholeList)
{
    TestChip t(kBirchModel, {});
    RecordChecks checks;
    std::set<int> nine = {16, 17, 18, 19, 20, 22, 23, 24, 25, 3};
    // The ten ids put one (3) in group 0 and nine in group 16–26. Only the second group fails, and
    // its error lists every selected name in id order, each followed by a comma.
    EXPECT_TRUE(check_dma_group(*t.chip, nine, 0, 9));
    EXPECT_FALSE(check_dma_group(*t.chip, nine, 16, 26));
    EXPECT_EQ(checks.Errors(), std::vector<std::string>{"BirchK: Too many (max. 8) DMA are selected in this group:\n"
                                                        "{UART0.TX,UART1.TX,SPI0.RX,SPI1.RX,I2C1,KeyScan,I2S.TX,"
                                                        "PWM0,PWM2,}"});
    // A failed group check also counts one error on the chip.
    EXPECT_EQ(t.chip->errorCount, 1);
}
