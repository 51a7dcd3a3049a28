#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <functional>

#include <filesystem>
#include <fstream>
#include <set>

#include <imgui.h>
#include <imgui_internal.h>

#include "app.h"
#include "app_state.h"
#include "design_file.h"
#include "design_sections.h"
#include "file_save.h"
#include "file_write.h"
#include "pair_save.h"
#include "golden_generation.h"
#include "program_runner.h"
#include "test_family.h"
#include "test_support.h"
#include "ui_helpers.h"

namespace fs = std::filesystem;
using TestFamily::objects;

// A header as the notices show it: without the blanks around it.
static std::string trimmed_header(const std::string& h)
{
    const size_t b = h.find_first_not_of(" \t"), e = h.find_last_not_of(" \t");
    return h.substr(b, e - b + 1);
}

struct DesignFile : ::testing::Test {
    void SetUp() override
    {
        reset_app_state();
        dir = fs::temp_directory_path() / ("pinloom-design-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        app().family_models = models_for_family_key("birche");
        app().selected_model = 6;
        app().code_file_path = (dir / "setup_soc.cgen").string();
        register_settings_handlers();
    }
    void TearDown() override
    {
        reset_app_state();
        fs::remove_all(dir);
    }
    void Read(const std::string& ini) { ImGui::LoadIniSettingsFromMemory(ini.c_str(), ini.size()); }
    std::string Written()
    {
        size_t n;
        const char* s = ImGui::SaveIniSettingsToMemory(&n);
        return std::string(s, n);
    }
    HeadlessUi ui;
    fs::path dir;
};

TEST_F(DesignFile, ModelNameIgnoresCaseAndIsWrittenBack)
{
    Read("[Pinloom][birchl]\nUART1=enableClk=1,baud=9600,\nDIV##hclk=multi=1,div=4\n\n"
         "[Pinloom state][BirchL]\nScale_PinPeripherals=340.5\nOriginOnWindow_PinPeripherals=-5,7.25\n"
         "Scale_ClockTree=0\nOriginOnWindow_ClockTree=12\n");
    CChip* chip = app().current_chip.get();
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->modelName, "BirchL");
    EXPECT_EQ(objects().uart1.baud, 9600);
    EXPECT_EQ(objects().hclk.div, 4);
    EXPECT_FLOAT_EQ(chip->scalePinPeripherals, 340.5f);
    EXPECT_FLOAT_EQ(chip->originPinPeripherals.x, -5);
    EXPECT_FLOAT_EQ(chip->scaleClockTree, 170);  // 0 is not taken
    EXPECT_FLOAT_EQ(chip->originClockTree.x, 100);  // no comma: ignored
    app().design_file_path = (dir / "design.ini").string();
    ASSERT_TRUE(save_design_file());
    std::string text = read_file(app().design_file_path);
    EXPECT_NE(text.find("[Pinloom][BirchL]\nUART0=configIsr=0,"), std::string::npos);
    EXPECT_NE(text.find("DIV##hclk=multi=1,div=4\nDIV##pclk=multi=1,div=2,en=1,\n\n[Pinloom state][BirchL]\nScale_PinPeripherals=340.500000\n"
                        "OriginOnWindow_PinPeripherals=-5.000000,7.250000\nScale_ClockTree=170.000000\n"
                        "OriginOnWindow_ClockTree=100.000000,100.000000\n"),
              std::string::npos);
    // Writing the design also wrote the code file.
    EXPECT_TRUE(fs::exists(dir / "setup_soc.cgen"));
    EXPECT_FALSE(app().design_dirty);
}

TEST_F(DesignFile, OtherFamilySectionsAreKeptVerbatim)
{
    std::string cedar = "[Pinloom][CedarL]\nUART0=enableClk=1,\nstrange line = kept\n\n"
                        "[Pinloom state][CedarL]\nScale_ClockTree=99.000000\n";
    Read(cedar);
    EXPECT_EQ(app().current_chip, nullptr);
    std::string text = Written();
    EXPECT_NE(text.find("[Pinloom][CedarL]\nUART0=enableClk=1,\nstrange line = kept\n\n"), std::string::npos);
    EXPECT_NE(text.find("[Pinloom state][CedarL]\nScale_ClockTree=99.000000\n"), std::string::npos);
    // No chip: no chip section and no code file.
    EXPECT_EQ(text.find("[Pinloom][Birch"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "setup_soc.cgen"));
}

TEST_F(DesignFile, InitLinesAndSecondChipSection)
{
    Read("[Pinloom][init]\n   \n  UART1=enableClk=1,  \n\t\n\n[Pinloom][BirchK]\nUART1=baud=300,\n\n"
         "[Pinloom][BirchM]\nUART1=baud=600,\n");
    ASSERT_TRUE(app().current_chip);
    EXPECT_EQ(app().current_chip->modelName, "BirchM");
    EXPECT_EQ(objects().uart1.baud, 600);
    EXPECT_EQ(app().init_lines, (std::vector<std::string>{"UART1=enableClk=1,", "\t"}));
    EXPECT_FALSE(objects().uart1.enableClk);  // init lines are not applied to a loaded chip
    std::string text = Written();
    EXPECT_NE(text.find("[Pinloom][init]\nUART1=enableClk=1,\n\t\n\n"), std::string::npos);
}

TEST_F(DesignFile, CodeFileFailureKeepsTheDesignDirty)
{
    Read("[Pinloom][BirchK]\nUART1=baud=300,\n");
    fs::create_directory(dir / "setup_soc.cgen");
    fs::create_directory(dir / "setup_soc.cgen" / "x");
    app().design_dirty = true;
    EXPECT_EQ(write_code_file(), -1);
    EXPECT_TRUE(app().design_dirty);
    ASSERT_EQ(app().write_errors.size(), 1u);
    EXPECT_NE(app().write_errors[0].find("setup_soc.cgen"), std::string::npos);
}

TEST_F(DesignFile, DirtyTracking)
{
    Read("[Pinloom][BirchK]\n");
    check_design_dirty();
    EXPECT_FALSE(app().design_dirty);
    objects().uart1.baud = 1200;
    check_design_dirty();
    EXPECT_TRUE(app().design_dirty);
    EXPECT_EQ(write_code_file(), 0);
    EXPECT_FALSE(app().design_dirty);
}

// The design file is read whole up to 64 MiB; a byte more is refused, and a
// missing file is a new design.
TEST_F(DesignFile, ReadUpToTheLimit)
{
    const fs::path path = dir / "design.ini";
    std::ofstream(path).close();
    fs::resize_file(path, 64u << 20);  // sparse
    std::string text;
    ASSERT_TRUE(read_design_text(path.string(), text));
    EXPECT_EQ(text.size(), 64u << 20);
    fs::resize_file(path, (64u << 20) + 1);
    try {
        read_design_text(path.string(), text);
        ADD_FAILURE() << "read beyond the limit";
    } catch (const StartupError& e) {
        EXPECT_EQ(e.what(), "cannot read design file " + path.string() + ": it is larger than 64 MiB");
    }
    EXPECT_FALSE(read_design_text((dir / "missing.ini").string(), text));
}

// Blanks around a section header and a byte-order mark at the start of the
// file (as some editors write) do not hide the header: a BirchP design is
// read as BirchP, with its view and its windows.
TEST_F(DesignFile, HeadersAreReadWithBlanksAroundThemAndAByteOrderMark)
{
    const struct {
        const char *start, *before, *after;
    } cases[] = {
        {"", "", " "}, {"", " ", ""}, {"", "\t", " \t"}, {"\xEF\xBB\xBF", "", ""}, {"\xEF\xBB\xBF", " ", " \r"}};
    const fs::path path = dir / "design.ini";
    app().design_file_path = path.string();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.start) + c.before + "[Pinloom][BirchP]" + c.after));
        ImGui::ClearIniSettings();
        app().current_chip.reset();
        auto header = [&](const char* h) { return std::string(c.before) + h + c.after + "\n"; };
        std::ofstream(path) << c.start << header("[Window][Validation]") << "Pos=70,80\nSize=300,300\n\n"
                            << header("[Pinloom][BirchP]") << "UART1=enableClk=1,baud=9600,\n\n"
                            << header("[Pinloom state][BirchP]") << "Scale_ClockTree=99.5\n";
        load_design_file();
        ASSERT_TRUE(app().current_chip);
        EXPECT_EQ(app().current_chip->modelName, "BirchP");
        EXPECT_EQ(objects().uart1.baud, 9600);
        EXPECT_FLOAT_EQ(app().current_chip->scaleClockTree, 99.5f);
        const ImGuiWindowSettings* validation = ImGui::FindWindowSettings(ImHashStr("Validation"));
        ASSERT_TRUE(validation);
        EXPECT_EQ(validation->Pos.x, 70);
    }
}

// A file that holds something, but no section that the program or Dear
// ImGui reads, is no design: it is refused. An empty file, or one of blank
// lines, is a new design; one section of any model, or of a window or a
// table, makes a design.
TEST_F(DesignFile, AFileWithoutADesignSectionIsRefused)
{
    const fs::path path = dir / "design.ini";
    app().design_file_path = path.string();
    const struct {
        std::string text;
        bool design;
    } cases[] = {
        {"#include <stdio.h>\nint main(void)\n{\n    return 0;\n}\n", false},
        {std::string("\177ELF\2\1\1\0\0\0[Window][x]", 21), false},
        {"void loom_soc_init(void)\n{\n}\n", false},
        {"[core]\nname=x\n[Pin lom][Birch P1]\n[Design]\n", false},
        {"", true},
        {"\n \r\n\t\n", true},
        // Sections that look like a design's are kept, even unread.
        {"[Pinloom][NoSuchModel]\n", true},
        {"[Pin loom][BirchP]\n", true},
        {"; [Pinloom][BirchP]\nADC=enableClk=1,\n", true},
        {"[Pinloom][CedarL]\nUART0=enableClk=1,\n", true},
        {"[Pinloom state][BirchK]\n", true},
        {"// notes\n[Window][Validation]\n", true},
        {"[Table][0x7A2B1C3D,4]\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        std::ofstream(path) << c.text;
        try {
            load_design_file();
            EXPECT_TRUE(c.design);
        } catch (const StartupError& e) {
            EXPECT_FALSE(c.design);
            EXPECT_EQ(e.what(), "cannot read design file " + path.string() +
                                    ": it is not a design (it has no [Pinloom], [Pinloom state] or [Window] section)");
        }
    }
}

// A section the program does not read is kept; one that looks like a
// design's is told, with why it was not read.
TEST_F(DesignFile, WhySectionsAreNotRead)
{
    const char* const kRead = "read";
    const struct {
        const char* header;
        const char* reason;  // kRead, or empty for a section kept without a word
    } cases[] = {
        {"[Pinloom][BirchP]", kRead},
        {" [Pinloom][birchp]\t", kRead},
        {"[Pinloom] [BirchP]", kRead},  // Dear ImGui reads it so
        {"[Pinloom state][NoSuchModel]", "no chip section comes before it"},
        {"[Pinloom][BirchP1]", "no model of that name"},
        {"[Pinloom][Birch P]", "no model of that name"},
        {"[pinloom][BirchP]", "the type is written pinloom, not Pinloom"},
        {"[Pinloom State][BirchP]", "the type is written Pinloom State, not Pinloom state"},
        {"[Pinloom  state][BirchP]", "the type is written Pinloom  state, not Pinloom state"},
        {"[Pinloom][ BirchP ]", "blanks inside the brackets"},
        {"[ Pinloom][BirchP]", "blanks inside the brackets"},
        {"[Pinloom][BirchP] ; rev B", "text after the header"},
        {"[Pinloom state][BirchP]]", "text after the header"},
        {"[Window][Foo[1]]", kRead},
        {"[Pinloom][Bir", "no closing bracket after the name"},  // a file cut short
        {"; [Pinloom][BirchP]", "the header is a comment"},
        {"[Pinloom]", "no name after the type"},
        {"[Pinloom", "no closing bracket after the type"},
        {"[", ""},
        {"Pinloom][BirchP]", "no bracket before the type"},
        {"Notes][kept]", ""},
        {"[Pinlom][BirchP]", "no section type of that name"},
        {"[Design][birchp]", "no section type of that name"},
        {"[Foo][Bar]", ""},
        {"[window][Validation]", ""},
        {"[Pinlom][BirchP1] x", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        const DesignSections s = split_design_sections(std::string(c.header) + "\r\nUART1=baud=600,\r\n\r\n");
        ASSERT_EQ(s.sections.size(), 1u);
        if (c.reason == kRead) {
            EXPECT_NE(s.sections[0].role, "");
            EXPECT_NE(s.read.find("]\nUART1=baud=600,\n"), std::string::npos) << s.read;
            continue;
        }
        EXPECT_EQ(s.read, "");
        EXPECT_EQ(s.sections[0].role, "");
        EXPECT_EQ(s.sections[0].lines, (std::vector<std::string>{c.header, "UART1=baud=600,"}));
        EXPECT_EQ(s.unread, *c.reason ? std::vector<std::string>{"section " + trimmed_header(c.header) +
                                                                 " was not read (" + c.reason + ")"}
                                      : std::vector<std::string>{});
    }
}

// The sections the program does not read are written back as they were
// read (their lines, comments and blank lines within them, not their line
// ends), each after the section that came before it, or first; a chip
// section of the family is read, the design saved with it. A view value
// written otherwise than the program writes it is read, and written back in
// the program's form.
TEST_F(DesignFile, UnreadSectionsAreWrittenBackInTheirPlaces)
{
    app().design_file_path = (dir / "design.ini").string();
    std::ofstream(app().design_file_path, std::ios::binary)
        << "; my board, rev B\r\n"
           "[Window][Validation]\r\nPos=60,60\r\nSize=480,480\r\nCollapsed=0\r\n\r\n"
           "[Pinloom][BirchP1]\r\nADC=enableClk=1,\r\n; not yet\r\n\r\n  UART0=baud=9600,\r\n\r\n"
           "[Pinloom][BirchK]\r\nUART1=baud=600,\r\n\r\n"
           "[pinloom][BirchL]\r\nUART1=baud=1200,\r\n"
           "[Pinloom state][BirchK]\r\nScale_ClockTree=99.5\r\n"
           "[Foo][Bar]\r\nx=1";
    load_design_file();
    ASSERT_TRUE(app().current_chip);
    EXPECT_EQ(app().current_chip->modelName, "BirchK");
    EXPECT_EQ(objects().uart1.baud, 600);
    EXPECT_EQ(app().design_sections.unread,
              (std::vector<std::string>{"section [Pinloom][BirchP1] was not read (no model of that name)",
                                        "section [pinloom][BirchL] was not read (the type is written pinloom, not "
                                        "Pinloom)"}));
    ASSERT_TRUE(save_design_file());
    const std::string chip = app().current_chip->Save();
    EXPECT_EQ(read_file(app().design_file_path),
              "; my board, rev B\n\n"
              "[Window][Validation]\nPos=60,60\nSize=480,480\nCollapsed=0\n\n"
              "[Pinloom][BirchP1]\nADC=enableClk=1,\n; not yet\n\n  UART0=baud=9600,\n\n"
              "[Pinloom][BirchK]\n" +
                  chip +
                  "\n"
                  "[pinloom][BirchL]\nUART1=baud=1200,\n\n"
                  "[Pinloom state][BirchK]\nScale_PinPeripherals=170.000000\n"
                  "OriginOnWindow_PinPeripherals=100.000000,100.000000\nScale_ClockTree=99.500000\n"
                  "OriginOnWindow_ClockTree=100.000000,100.000000\n"
                  "[Foo][Bar]\nx=1\n\n");
}

// A header behind anything at all (a comment mark or word, a byte-order
// mark in mid-file, a special space, a control character, a letter, a long
// run), with or without text after it, opens a section of its own, kept
// whole and told with the header in view: its lines never become lines of
// the section before it.
TEST_F(DesignFile, AHeaderBehindAnyPrefixOpensAKeptSection)
{
    const std::string nbsp = "\xC2\xA0";
    struct Case {
        std::string prefix, suffix, shown;
    };
    const std::vector<Case> cases = {
        {"#", "", "#[Pinloom][BirchP]"},
        {"// ", "", "// [Pinloom][BirchP]"},
        {"REM ", "", "REM [Pinloom][BirchP]"},
        {"\xEF\xBB\xBF", "", "\\xEF\\xBB\\xBF[Pinloom][BirchP]"},
        {nbsp, "", "\\xC2\\xA0[Pinloom][BirchP]"},
        {"\f", "", "\\x0C[Pinloom][BirchP]"},
        {"\v", "", "\\x0B[Pinloom][BirchP]"},
        {"x", "", "x[Pinloom][BirchP]"},
        {"\xFF", "", "\\xFF[Pinloom][BirchP]"},
        {";", "", ";[Pinloom][BirchP]"},
        {std::string(300, '#'), "",
         std::string(24, '#') + "...(229 bytes)..." + std::string(47, '#') + "[Pinloom][BirchP]"},
        {"# ", " rev A", "# [Pinloom][BirchP] rev A"},
        {"; ", " ]", "; [Pinloom][BirchP] ]"},
        {"#", std::string(300, ' ') + "old",
         "#[Pinloom][BirchP]" + std::string(24, ' ') + "...(215 bytes)..." + std::string(61, ' ') + "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string header = c.prefix + "[Pinloom][BirchP]" + c.suffix;
        const DesignSections s = split_design_sections(
            "[Window][Validation]\nPos=60,60\n\n" + header + "\nUART1=baud=600,\n\n[Pinloom][BirchK]\n",
            {"birchk", "birchp"});
        EXPECT_EQ(s.read, "[Window][Validation]\nPos=60,60\n[Pinloom][BirchK]\n");
        ASSERT_EQ(s.sections.size(), 3u);
        EXPECT_EQ(s.sections[1].role, "");
        EXPECT_EQ(s.sections[1].lines, (std::vector<std::string>{header, "UART1=baud=600,"}));
        EXPECT_EQ(s.unread, (std::vector<std::string>{
                                "section " + c.shown + " was not read (" +
                                (c.prefix[0] == ';' ? "the header is a comment" : "text before the header") + ")"}));
    }
}

// A line whose key the chip's handler takes is read as that key whatever
// brackets its value holds; a line of a key it does not take, or none, that
// holds a header anywhere opens a kept section, told, and the lines after
// it are not read.
TEST_F(DesignFile, AHeaderInAReadSectionOpensOneUnlessItsKeyIsTaken)
{
    struct Case {
        std::string line;
        bool read;
        std::string reason;
    };
    for (const Case& c : std::vector<Case>{{"UART1=baud=600,isrParam=&adc_buf[0][1],", true, ""},
                                           {"UART1 =baud=600,[a][b]", false, "text before the header"},
                                           {"X=a [b][c]", false, "text before the header"},
                                           {"=[Pinloom][BirchP]", false, "text before the header"},
                                           {"; [Notes][kept]", false, "the header is a comment"}}) {
        SCOPED_TRACE(c.line);
        reset_app_state();
        app().family_models = models_for_family_key("birche");
        app().selected_model = 6;
        app().code_file_path = (dir / "setup_soc.cgen").string();
        register_settings_handlers();
        app().design_file_path = (dir / "design.ini").string();
        std::ofstream(app().design_file_path, std::ios::binary)
            << "[Pinloom][BirchK]\nUART1=baud=300,\n" + c.line + "\nUART0=baud=9600,\n";
        load_design_file();
        ASSERT_TRUE(app().current_chip);
        EXPECT_EQ(objects().uart1.baud, c.read ? 600 : 300);
        EXPECT_EQ(objects().uart0.baud, c.read ? 9600 : 115200);
        std::vector<std::string> told;
        if (!c.read) told.push_back("section " + c.line + " was not read (" + c.reason + ")");
        EXPECT_EQ(app().design_sections.unread, told);
        ASSERT_TRUE(save_design_file());
        const std::string saved = read_file(app().design_file_path);
        if (!c.read) {
            EXPECT_NE(saved.find("\n" + c.line + "\nUART0=baud=9600,\n"), std::string::npos) << saved;
        }
    }
}

// Lines of a read section that its handler does not take (a comment, an
// unknown key, a key behind a tab, a line with an item whose key the
// handler does not take, a line whose key a later line gives again) are
// kept in that section, before
// the line the program writes for what follows them, and never after the
// line of their own key, which therefore stands when the file is read
// again: saved twice, the file is the same and the design too.
TEST_F(DesignFile, LinesTheHandlersDoNotTakeAreKeptInTheirSections)
{
    app().design_file_path = (dir / "design.ini").string();
    std::ofstream(app().design_file_path, std::ios::binary)
        << "[Window][Validation]\nPos=60,60\nPos_Extra=1,2\nSize=480,480\n\n"
           "[Pinloom][BirchK]\n; UART1 for the sensor\nUART1=baud=600,\n\tUART0=baud=9600,\n"
           "UART1=baud=300,nosuch=1,\nUnknown=1\n";
    load_design_file();
    ASSERT_TRUE(app().current_chip);
    EXPECT_EQ(objects().uart1.baud, 300);
    ASSERT_TRUE(save_design_file());
    const std::string saved = read_file(app().design_file_path);
    EXPECT_NE(saved.find("[Window][Validation]\nPos=60,60\nPos_Extra=1,2\nSize=480,480\nCollapsed=0\n"),
              std::string::npos)
        << saved;
    const std::string chip = app().current_chip->Save();
    const size_t uart1 = chip.find("UART1="), end = chip.find('\n', uart1) + 1;
    EXPECT_NE(saved.find("[Pinloom][BirchK]\n" + chip.substr(0, uart1) +
                         "; UART1 for the sensor\nUART1=baud=600,\n\tUART0=baud=9600,\nUART1=baud=300,nosuch=1,\n" +
                         chip.substr(uart1, end - uart1)),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find(chip.substr(uart1) + "Unknown=1\n\n"), std::string::npos) << saved;
    // Read again: the program's own lines stand, and nothing moves.
    ImGui::ClearIniSettings();
    app().current_chip.reset();
    objects().uart1.baud = 1;
    load_design_file();
    EXPECT_EQ(objects().uart1.baud, 300);
    EXPECT_EQ(objects().uart0.baud, 115200);
    ASSERT_TRUE(save_design_file());
    EXPECT_EQ(read_file(app().design_file_path), saved);
}

// The chip's handler tells which of its lines it took: a line is taken when
// it names a peripheral or clock block of the model and the handler read
// each of its pairs, values in the forms their keys take, and it holds
// nothing else; a pair of a key it does not take, a piece that is no pair, a
// value it does not read, a comment or a key given twice keeps the line,
// byte for byte, where it stood.
TEST_F(DesignFile, TheChipsHandlerTellsWhichLinesItTook)
{
    const struct {
        const char* line;
        bool kept;
    } cases[] = {
        {"UART1=baud=0x258,", false},             // the value in another form
        {"UART1=baud=600,,enableClk=1", false},   // an empty piece carries nothing
        {"EFUSE=", false},                        // a peripheral, no pairs
        {"PLL=loop=40,div_pre=3", false},         // a clock block
        {"DIV##pclk=en=0,", false},               // a key of the block's own kind
        {"DIV##hclk=en=0,", true},                // a divider without that key
        {"UART1=baud=", true},                    // a pair without a value
        {"UART1=baud=fast,", true},               // a value in no form of its key
        {"UART1=baud=600, // the sensor", true},  // a comment
        {"UART1=baud=600,baud=300", true},        // a key twice in the line
        {"UART1=baud=600   ", false},             // blanks at the end carry nothing
        {"UART1=baud=600,nosuch=1,", true},       // a key the handler does not take
        {"UART1=baud=600,x", true},               // a piece that is no pair
        {"UART1=baud=600=1,", true},              // two "=" in a pair
        {"UART1=misc=A,", true},                  // a record of no bytes
        {"uart1=baud=600,", true},                // no peripheral or block of that name
        {"UART1 =baud=600,", true},
    };
    app().design_file_path = (dir / "design.ini").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ImGui::ClearIniSettings();
        app().current_chip.reset();
        std::ofstream(app().design_file_path, std::ios::binary) << "[Pinloom][BirchK]\nUART0=baud=9600,\n"
                                                                << c.line << "\nUART1=parity=1,\n";
        load_design_file();
        ASSERT_TRUE(app().current_chip);
        EXPECT_EQ(objects().uart0.baud, 9600);
        ASSERT_TRUE(save_design_file());
        const std::string saved = read_file(app().design_file_path);
        EXPECT_EQ(saved.find(std::string("\n") + c.line + "\n") != std::string::npos, c.kept) << saved;
    }
}

// A window's own design and code, beside the files another program changed:
// the process's number before the extension, within the 255 bytes a name
// may have.
TEST(BesideName, MarksTheWindowsFiles)
{
    EXPECT_EQ(beside_name("d.ini", 4711), "d.window-4711.ini");
    EXPECT_EQ(beside_name("boards/setup_soc.cgen", 4711), "boards/setup_soc.window-4711.cgen");
    EXPECT_EQ(beside_name("a.b/design", 4711), "a.b/design.window-4711");
    EXPECT_EQ(beside_name(".ini", 4711), ".ini.window-4711");
    const std::string longName = std::string(251, 'd') + ".ini";
    EXPECT_EQ(beside_name("boards/" + longName, 4711), "boards/" + std::string(239, 'd') + ".window-4711.ini");
    // A later name, when the first is taken: still within 255 bytes.
    EXPECT_EQ(beside_name("d.ini", 4711, 2), "d.window-4711-2.ini");
    EXPECT_EQ(beside_name("boards/" + longName, 4711, 12345),
              "boards/" + std::string(233, 'd') + ".window-4711-12345.ini");
}

struct SaveFile : ::testing::Test {
    // Open to every user: the folder never keeps a file from being replaced.
    void SetUp() override { fs::permissions(folder.dir, fs::perms::all); }
    std::string Path(const char* name) { return (folder.dir / name).string(); }
    static void Put(const std::string& path, const std::string& text, mode_t mode)
    {
        std::ofstream(path) << text;
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    }
    // A text as its runs of one character ("o*3 n*2" for "ooonn").
    static std::string Runs(const std::string& text)
    {
        std::string runs;
        for (size_t i = 0, j; i < text.size(); i = j) {
            for (j = i; j < text.size() && text[j] == text[i];) j++;
            runs +=
                (runs.empty() ? "" : " ") + (text[i] ? std::string(1, text[i]) : "\\0") + "*" + std::to_string(j - i);
        }
        return runs;
    }
    static struct stat Stat(const std::string& path)
    {
        struct stat st {};
        EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
        return st;
    }
    // What `save` returns, run in a child process: its rights and limits
    // change without touching the test's own.
    static std::string InChild(const std::function<std::string()>& save)
    {
        int out[2];
        if (pipe(out) != 0) return "no pipe";
        pid_t child = fork();
        if (child == 0) {
            close(out[0]);
            std::string result = save();
            if (write(out[1], result.data(), result.size()) != (ssize_t)result.size()) _exit(2);
            _exit(0);
        }
        close(out[1]);
        std::string result;
        char buf[4096];
        for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) result.append(buf, (size_t)n);
        close(out[0]);
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return "the child process failed: " + std::to_string(status);
        return result;
    }
    // save_file as an unprivileged user (nobody): root may write every file,
    // so a child process gives up root first.
    static std::string SaveAsUser(const std::string& path, const std::string& content)
    {
        if (geteuid() != 0) return save_file(path, content);
        return InChild([&] {
            return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0 ? save_file(path, content)
                                                                                          : "no unprivileged user";
        });
    }
    // A disk that takes no file longer than `room` bytes (the file size
    // limit of the process: a write past it fails as on a full disk), and
    // whose system calls in `refused` fail with the error given.
    struct Disk {
        rlim_t room;
        std::vector<std::pair<long, int>> refused;
    };
    static std::string SaveOn(const Disk& disk, const std::string& path, const std::string& content)
    {
        return InChild([&]() -> std::string {
            // As the program does at its start.
            filesave::ignore_file_size_signal();
            const struct rlimit limit = {disk.room, disk.room};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return "no file size limit";
            std::vector<sock_filter> filter = {BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
            for (const auto& [call, error] : disk.refused) {
                filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (uint32_t)call, 0, 1));
                filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (uint32_t)error));
            }
            filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
            const sock_fprog program = {(unsigned short)filter.size(), filter.data()};
            if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
                prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
                return "no system call filter";
            return save_file(path, content);
        });
    }
    std::set<std::string> Names()
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(folder.dir)) names.insert(e.path().filename().string());
        return names;
    }
    TestFolder folder{"pinloom-save"};
};

// A saved file keeps its permission bits, and its owner and group where the
// process may set them (root: any); a new file gets what the umask leaves.
TEST_F(SaveFile, KeepsModeOwnerAndGroup)
{
    for (mode_t mode : {0600, 0640, 0444, 0755}) {
        const std::string path = Path("d.ini");
        Put(path, "old", mode);
        if (geteuid() == 0) {
            ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        }
        const struct stat before = Stat(path);
        EXPECT_EQ(save_file(path, "new"), "");
        const struct stat after = Stat(path);
        EXPECT_EQ(after.st_mode & 07777, mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(read_file(path), "new");
        fs::remove(path);
    }
    const mode_t mask = umask(027);
    EXPECT_EQ(save_file(Path("new.ini"), "x"), "");
    umask(mask);
    EXPECT_EQ(Stat(Path("new.ini")).st_mode & 07777, 0640u);
    EXPECT_EQ(read_file(Path("new.ini")), "x");
}

// A file with a second name is written in place: both names see the new
// text, longer or shorter than the old one.
TEST_F(SaveFile, WritesInPlaceWhenTheFileHasMoreNames)
{
    const std::string path = Path("d.ini"), other = Path("other.ini");
    Put(path, "the old text", 0640);
    fs::create_hard_link(path, other);
    const ino_t inode = Stat(path).st_ino;
    for (const std::string& text : {std::string("new"), std::string(100000, 'x'), std::string()}) {
        EXPECT_EQ(save_file(path, text), "");
        EXPECT_EQ(read_file(other), text);
        EXPECT_EQ(read_file(path), text);
    }
    EXPECT_EQ(Stat(path).st_ino, inode);
    EXPECT_EQ(Stat(path).st_nlink, 2u);
    EXPECT_EQ(Stat(path).st_mode & 07777, 0640u);
    EXPECT_EQ(Names(), (std::set<std::string>{"d.ini", "other.ini"}));
}

// A disk that fills or fails while the text is written never costs the old
// text. A file replaced through a new file beside it stays as it was until
// the new text is written and flushed to the disk. A file with more names, written in
// place, first gets room for the whole text (where the file system cannot
// reserve room, by writing what lies beyond its old end first); without the
// room it keeps its old text and length.
TEST_F(SaveFile, AFullOrFailingDiskKeepsTheOldText)
{
    const std::string old(5000, 'o'), longer(10000, 'n');
    const struct {
        const char* what;
        bool linked;
        Disk disk;
        std::string failure;  // after "cannot write PATH"; empty: saved
        std::string text;     // then in the file (and its other name)
    } cases[] = {
        {"full", false, {8000, {}}, ": File too large", old},
        {"no flush", false, {RLIM_INFINITY, {{SYS_fsync, EIO}}}, ": Input/output error", old},
        {"full", true, {8000, {}}, ": File too large", old},
        {"no room reserved", true, {RLIM_INFINITY, {{SYS_fallocate, EOPNOTSUPP}}}, "", longer},
        {"no room reserved, full", true, {8000, {{SYS_fallocate, EOPNOTSUPP}}}, ": File too large", old},
        {"no flush", true, {RLIM_INFINITY, {{SYS_fsync, EIO}}}, ": Input/output error", longer},
    };
    const std::string path = Path("d.ini"), other = Path("other.ini");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.linked ? ", two names" : ", one name"));
        Put(path, old, 0644);
        if (c.linked) {
            fs::create_hard_link(path, other);
        }
        const std::string message = SaveOn(c.disk, path, longer);
        if (c.failure.empty()) {
            EXPECT_EQ(message, "");
        } else {
            // The file asked for, never the new file beside it that is gone.
            EXPECT_EQ(message, "cannot write " + path + c.failure);
        }
        EXPECT_EQ(Runs(read_file(path)), Runs(c.text));
        if (c.linked) {
            EXPECT_EQ(Runs(read_file(other)), Runs(c.text));
        }
        EXPECT_EQ(Names(), (c.linked ? std::set<std::string>{"d.ini", "other.ini"} : std::set<std::string>{"d.ini"}));
        fs::remove(path);
        fs::remove(other);
    }
}

// What earlier saves left beside the file is never written into nor put in
// its place: the empty new file of a save that was ended before its rename
// is removed; a second name of another file, a link or a pipe at the name
// that saves once used is left alone, and what it names keeps its text.
TEST_F(SaveFile, WhatEarlierSavesLeftIsNeverUsed)
{
    const std::string path = Path("d.ini"), other = Path("other.ini");
    Put(path, "old", 0644);
    Put(other, "other", 0644);
    Put(Path("d.ini.saving-k3x9q1.tmp"), "", 0600);
    // Without the mark of a save's new file: the user's, not a save's.
    Put(Path("d.ini.k3x9q1.tmp"), "", 0600);
    fs::create_hard_link(other, Path("d.ini.tmp"));
    fs::create_symlink("other.ini", Path("d.ini.link.tmp"));
    ASSERT_EQ(mkfifo(Path("d.ini.pipe.tmp").c_str(), 0600), 0);
    EXPECT_EQ(save_file(path, "new"), "");
    EXPECT_EQ(read_file(path), "new");
    EXPECT_EQ(read_file(other), "other");
    EXPECT_EQ(Names(), (std::set<std::string>{"d.ini", "d.ini.k3x9q1.tmp", "d.ini.link.tmp", "d.ini.pipe.tmp",
                                              "d.ini.tmp", "other.ini"}));
}

// What the user may not write, or what is no file, is left as it is, and
// the message names the path that failed.
TEST_F(SaveFile, RefusesWhatItMayNotReplace)
{
    // Read-only to its owner (nobody, when the test runs as root), who may
    // write the folder.
    const std::string locked = Path("locked.ini"), linked = Path("linked.ini"), single = Path("single.ini");
    for (const std::string& path : {locked, single}) {
        Put(path, "old", 0444);
        if (geteuid() == 0) {
            ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        }
    }
    fs::create_hard_link(locked, linked);
    fs::create_directories(Path("folder"));
    // A link to a pipe (one of the test's own: a routine that replaced it
    // must not replace a system file).
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    fs::create_symlink("pipe", Path("link"));
    const struct {
        std::string path, message;
        bool unprivileged;
    } cases[] = {
        {single, "cannot write " + single + ": Permission denied", true},
        {linked, "cannot write " + linked + ": Permission denied", true},
        {Path("folder"), "cannot write " + Path("folder") + ": it names a folder, not a file", false},
        {Path("link"), "cannot write " + Path("pipe") + ": it is a pipe, not a file", false},
        {Path("none/d.ini"), "cannot write " + Path("none/d.ini") + ": No such file or directory", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.unprivileged ? SaveAsUser(c.path, "new") : save_file(c.path, "new"), c.message);
    EXPECT_EQ(read_file(single), "old");
    EXPECT_EQ(read_file(locked), "old");
    EXPECT_TRUE(fs::is_fifo(Path("pipe")));
    EXPECT_TRUE(fs::is_symlink(Path("link")));
    EXPECT_EQ(Names(), (std::set<std::string>{"folder", "link", "linked.ini", "locked.ini", "pipe", "single.ini"}));
}

// View values are numbers in the forms of a fraction (or a whole number in
// hexadecimal) that the views can show: a scale that the mouse wheel
// reaches on some display (21.25 to 1360 at a UI scale of 1, 42.5 to 2720
// at 2; read from 2.65625 to 10880 whatever the display), an origin within
// a million pixels. Anything else is not read: the view keeps what it had.
TEST_F(DesignFile, ViewValuesAreReadInTheirFormsWithinReach)
{
    struct Case {
        const char* value;
        float scale;    // Scale_PinPeripherals after the line, from 200
        ImVec2 origin;  // OriginOnWindow_ClockTree after the line, from (-20, 30)
    };
    const Case cases[] = {
        {"1e30", 200, {-20, 30}},
        {"1e11", 200, {-20, 30}},
        {"0.00001", 200, {-20, 30}},
        {"-340", 200, {-20, 30}},
        {"nan", 200, {-20, 30}},
        {"inf", 200, {-20, 30}},
        {"0x1p8", 200, {-20, 30}},
        {"21.25", 21.25f, {-20, 30}},
        {"21.249", 21.249f, {-20, 30}},
        {"2.65625", 2.65625f, {-20, 30}},
        {"2.656", 200, {-20, 30}},
        {"1360.000000", 1360, {-20, 30}},
        {"2720.000000", 2720, {-20, 30}},
        {"10880.000000", 10880, {-20, 30}},
        {"10880.1", 200, {-20, 30}},
        {" 340.5xyz", 200, {-20, 30}},
        {"5e2", 200, {-20, 30}},
        {"0x200", 512, {-20, 30}},
        {"340.5  // zoomed", 340.5f, {-20, 30}},
        {"", 200, {-20, 30}},
    };
    const Case origins[] = {
        {"nan,nan", 200, {-20, 30}},
        {"inf,5", 200, {-20, 30}},
        {"0x10,-0x10", 200, {-20, 30}},
        {"0x10,-5.5", 200, {16, -5.5f}},
        {"1e30,5", 200, {-20, 30}},
        {"5,1e400", 200, {-20, 30}},
        {"-1000000,1000000", 200, {-1e6f, 1e6f}},
        {"-1000000.5,0", 200, {-20, 30}},
        {"abc,7.5", 200, {-20, 30}},
        {"12", 200, {-20, 30}},
        {"1, 2", 200, {-20, 30}},
    };
    auto read = [&](const std::string& pin, const std::string& clockOrigin) {
        Read("[Pinloom][BirchK]\n\n[Pinloom state][BirchK]\nScale_PinPeripherals=200\n"
             "OriginOnWindow_ClockTree=-20,30\nScale_PinPeripherals=" +
             pin + "\nOriginOnWindow_ClockTree=" + clockOrigin + "\n");
        return app().current_chip.get();
    };
    for (const Case& c : cases) {
        CChip* chip = read(c.value, "-20,30");
        ASSERT_TRUE(chip);
        EXPECT_FLOAT_EQ(chip->scalePinPeripherals, c.scale) << c.value;
    }
    for (const Case& c : origins) {
        CChip* chip = read("200", c.value);
        EXPECT_FLOAT_EQ(chip->originClockTree.x, c.origin.x) << c.value;
        EXPECT_FLOAT_EQ(chip->originClockTree.y, c.origin.y) << c.value;
    }
    // Scales saved on a display of another content scale read alike.
    set_content_scale_provider([] { return 2.0f; });
    EXPECT_FLOAT_EQ(read("2720", "0,0")->scalePinPeripherals, 2720);
    EXPECT_FLOAT_EQ(read("21.25", "0,0")->scalePinPeripherals, 21.25f);
    EXPECT_FLOAT_EQ(read("10881", "0,0")->scalePinPeripherals, 200);
    set_content_scale_provider(nullptr);
    // The other view reads alike.
    Read("[Pinloom][BirchK]\n\n[Pinloom state][BirchK]\nScale_ClockTree=1e30\nOriginOnWindow_PinPeripherals=1e7,0\n");
    EXPECT_FLOAT_EQ(app().current_chip->scaleClockTree, 170);
    EXPECT_FLOAT_EQ(app().current_chip->originPinPeripherals.x, 100);
}
