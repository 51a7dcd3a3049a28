/*
 * Tests how a chip loads snippet files for a peripheral and turns them into an HTML page. The
 * fixture gives each test its own temporary folder as the chip's snippetsDir. Tests write snippet,
 * template and page files there with Write, then read results through LoadSnippet,
 * WriteSnippetPage and ShowReport. Errors are checked through the shared error_window state, which
 * SetUp clears so that one test's message cannot satisfy another test's check.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app_messages.h"
#include "chip_factory.h"
#include "launcher.h"
#include "test_family.h"
#include "test_support.h"

namespace fs = std::filesystem;

struct Snippets : ::testing::Test {
    void SetUp() override
    {
        // The process id and test name keep folders apart across test processes and tests, and
        // TearDown removes the folder again.
        dir = fs::temp_directory_path() / ("pinloom-snippets-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        chip = create_chip(6);
        chip->snippetsDir = dir.string();
        // error_window is shared state, so resetting it makes each show_error_window check refer
        // only to this test.
        error_window() = {};
    }
    void TearDown() override { fs::remove_all(dir); }
    void Write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
    std::vector<std::string> Load(const std::string& peripheral)
    {
        std::vector<std::string> lines;
        chip->LoadSnippet(peripheral, lines);
        return lines;
    }
    fs::path dir;
    std::unique_ptr<CChip> chip;
};

TEST_F(Snippets, FileNameAndInstance)
{
    Write("birch-uart.md", "#replace UARTx UART{n}\nuse UARTx and UARTx\n");
    Write("birch-misc.md", "#replace X {n}\nX\n");
    Write("birch-timer.md", "#replace X {n}\nX\n");
    // The file is chosen from the peripheral name lowercased with its trailing digits dropped, and
    // {n} becomes those digits. UART1 reads birch-uart.md with n = 1, TIMER12 reads birch-timer.md
    // with n = 12, and Misc, which has no digits, gives n = 0.
    EXPECT_EQ(Load("UART1"), std::vector<std::string>{"use UART1 and UART1"});
    EXPECT_EQ(chip->snippetInstance, 1);
    EXPECT_EQ(Load("Misc"), std::vector<std::string>{"0"});
    EXPECT_EQ(Load("TIMER12"), std::vector<std::string>{"12"});
    EXPECT_TRUE(Load("KeyScan").empty());  // no file: nothing
}

TEST_F(Snippets, ReplaceOrderAndIncludes)
{
    // Replacements apply only to lines after them and chain in the order given, so UARTx becomes
    // UARTy and then done0. The K rule from part.md still holds in the parent after the include. A
    // bare #replace or #include stays as text, while a #replace with one word yields no line.
    Write("birch-uart.md",
          "before UARTx\n#replace UARTx UARTy\n#replace UARTy done{n}\nUARTx\n#include part.md\nafter K\n"
          "#replace\n#replace lonely\n#include\n#other line\n");
    Write("part.md", "#replace K key\nin part K\n");
    EXPECT_EQ(Load("UART0"), (std::vector<std::string>{"before UARTx", "done0", "in part key", "after key",
                                                       "#replace", "#include", "#other line"}));
}

TEST_F(Snippets, IncludeCycleStopsWithAMessage)
{
    Write("birch-uart.md", "top\n#include loop.md\n");
    Write("loop.md", "again\n#include loop.md\n");
    std::vector<std::string> lines = Load("UART0");
    // One line for "top", plus one "again" for each nesting level allowed before the include chain
    // is cut off.
    EXPECT_EQ(lines.size(), 1u + kSnippetIncludeLimit);
    EXPECT_TRUE(error_window().show_error_window);
    EXPECT_NE(error_window().error_text.find("loop.md"), std::string::npos);
}

TEST_F(Snippets, PageFromTemplate)
{
    Write("birch-uart.md", "#replace UARTx UART{n}\nline UARTx\nsecond\n");
    Write("template.html", "<pre>{{CONTENTS}}</pre>{{CONTENTS}}");
    std::string page = chip->WriteSnippetPage(&TestFamily::objects().uart1);
    ASSERT_EQ(page, (dir / "temp.html").string());
    std::ifstream in(page);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // Every {{CONTENTS}} is replaced with the snippet lines joined by newlines, and the page goes
    // to temp.html in the snippets folder.
    EXPECT_EQ(text, "<pre>line UART1\nsecond</pre>line UART1\nsecond");
    EXPECT_EQ(chip->snippetSubject, "UART1");
}

TEST_F(Snippets, MissingTemplateShowsAnErrorAndNoStalePage)
{
    Write("temp.html", "old page");
    // The existing temp.html must not be returned when the template is missing; the result is an
    // empty path.
    EXPECT_EQ(chip->WriteSnippetPage(&TestFamily::objects().uart0), "");
    EXPECT_TRUE(error_window().show_error_window);
    EXPECT_EQ(error_window().error_text.rfind("failed to open file", 0), 0u);

    // A page that cannot be written: "temp.html" is a folder.
    Write("template.html", "{{CONTENTS}}");
    fs::remove(dir / "temp.html");
    fs::create_directory(dir / "temp.html");
    Write("temp.html/keep", "x");
    error_window() = {};
    EXPECT_EQ(chip->WriteSnippetPage(&TestFamily::objects().uart0), "");
    EXPECT_TRUE(error_window().show_error_window);
    // A null peripheral also yields an empty path.
    EXPECT_EQ(chip->WriteSnippetPage(nullptr), "");
}

TEST_F(Snippets, CrLfLinesLoseTheirCarriageReturn)
{
    Write("birch-uart.md", "#replace UARTx UART{n}\r\n#include part.md\r\nline UARTx\r\n\r\nlast");
    Write("part.md", "in part\r\n");
    // Each trailing carriage return is stripped, an empty line stays as an empty string, and a
    // last line without a newline is still read.
    EXPECT_EQ(Load("UART1"), (std::vector<std::string>{"in part", "line UART1", "", "last"}));
}

// Without a desktop opener the page is still written, and the "Error"
// window says where.
TEST_F(Snippets, WithoutAnOpenerThePageIsNamed)
{
    Write("birch-uart.md", "x\n");
    Write("template.html", "{{CONTENTS}}");
    // No program on the PATH: the desktop opener cannot be started.
    const std::string path = getenv("PATH");
    // PATH is restored right after the call and before the checks, so later tests see the normal
    // search path.
    setenv("PATH", dir.c_str(), 1);
    chip->ShowReport(&TestFamily::objects().uart1);
    setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(fs::exists(dir / "temp.html"));
    EXPECT_TRUE(error_window().show_error_window);
    EXPECT_NE(error_window().error_text.find((dir / "temp.html").string()), std::string::npos)
        << error_window().error_text;

    // An opener that starts shows the page and no message.
    error_window() = {};
    std::vector<std::string> opened;
    // The injected opener records the page and reports success; clearing it afterwards keeps it
    // from reaching other tests.
    set_document_opener([&](const std::string& page) {
        opened.push_back(page);
        return true;
    });
    chip->ShowReport(&TestFamily::objects().uart1);
    set_document_opener(nullptr);
    EXPECT_EQ(opened, std::vector<std::string>{(dir / "temp.html").string()});
    EXPECT_FALSE(error_window().show_error_window);
}
