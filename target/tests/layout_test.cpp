// The built files as the host tools see them, through readelf and objcopy:
// sections, entry symbols, relocation records and the device descriptors.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "binutils.h"
#include "elf_image.h"

using namespace target_test;

namespace {

// "  [ 1] PrgCode  PROGBITS  00000000 ..." -> name and address per section.
std::map<std::string, uint32_t> section_addresses(const std::string& file)
{
    // Rows look like the example above, and the index column "[ 1]" can hold a space, so each row
    // is split only after its closing bracket. A later row with the same name overwrites an
    // earlier one.
    std::map<std::string, uint32_t> out;
    std::istringstream text(readelf("-S", file));
    for (std::string line; std::getline(text, line);) {
        size_t bracket = line.find("] ");
        // Header, legend and blank lines lack the leading "  [" or the "] ", so they are skipped.
        if (line.find("  [") != 0 || bracket == std::string::npos) continue;
        std::istringstream row(line.substr(bracket + 1));
        std::string name, type, addr;
        // A row is kept only when its third field has exactly eight characters, a 32-bit address
        // in hex; any other row is dropped rather than parsed.
        if (row >> name >> type >> addr && addr.size() == 8) out[name] = static_cast<uint32_t>(std::stoul(addr, nullptr, 16));
    }
    return out;
}

// Global symbols of a type: "    12: 0000001d    10 FUNC    GLOBAL DEFAULT    1 Init".
std::vector<std::string> global_symbols(const std::string& file, const std::string& type)
{
    std::vector<std::string> out;
    // Each symbol row is read as eight whitespace-separated fields. Rows with fewer fields, such
    // as headers or symbols without a name, fail the extraction and are skipped.
    std::istringstream text(readelf("-s", file));
    for (std::string line; std::getline(text, line);) {
        std::istringstream row(line);
        std::string num, value, size, sym_type, bind, vis, ndx, name;
        // Duplicates are kept, so a name defined twice appears twice; the entry check in the first
        // test counts them.
        if (row >> num >> value >> size >> sym_type >> bind >> vis >> ndx >> name && sym_type == type &&
            bind == "GLOBAL") {
            out.push_back(name);
        }
    }
    return out;
}

bool has(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

std::vector<std::string> sorted(std::vector<std::string> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

std::vector<unsigned char> read_golden(const std::string& name)
{
    // If the file under TARGET_GOLDEN_DIR cannot be opened, the vector is empty, so the descriptor
    // comparison fails instead of throwing.
    std::ifstream in(std::string(TARGET_GOLDEN_DIR) + "/" + name, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names separated by spaces, split when the test runs: tables of strings
// this way cost little to compile.
std::vector<std::string> words(const char* text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    // Runs of spaces give no empty words, so the tables may be spaced freely.
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// One flash algorithm: its file name without the .FLM suffix and the entry functions it must
// export.
struct AlgorithmCase {
    const char* file;
    const char* entries;
    bool relocatable;  // linked for RAM with relocation records
};

// Alderload is the only relocatable case, and it offers neither Verify nor EraseChip.
const AlgorithmCase kAlgorithms[] = {
    {"AlderZ", "Init UnInit EraseSector ProgramPage Verify EraseChip", false},
    {"Alderload", "Init UnInit EraseSector ProgramPage", true},
    {"BirchZ", "Init UnInit EraseSector ProgramPage Verify", false},
    {"BirchZ2", "Init UnInit EraseSector ProgramPage Verify", false},
};

}  // namespace

TEST(TargetLayout, FlashAlgorithmsHaveTheHostSectionsEntriesAndDescriptor)
{
    for (const AlgorithmCase& c : kAlgorithms) {
        SCOPED_TRACE(c.file);
        std::string file = target_file(std::string(c.file) + ".FLM");
        auto sections = section_addresses(file);
        // These are the three sections the host reads; a missing one is named in the failure.
        for (const char* name : {"PrgCode", "PrgData", "DevDscr"}) EXPECT_TRUE(sections.count(name)) << name;
        // A relocatable algorithm's code is linked at 0x20000000, and every other one's at 0.
        EXPECT_EQ(sections["PrgCode"], c.relocatable ? 0x20000000u : 0u);

        auto functions = global_symbols(file, "FUNC");
        std::vector<std::string> offered = words(c.entries);
        // Each of the six known entries must be a global function exactly once if the case offers
        // it, and not at all otherwise. So Alderload fails if it exports Verify, and any file
        // fails if an entry is defined twice.
        for (const std::string& entry : words("Init UnInit EraseSector ProgramPage Verify EraseChip")) {
            EXPECT_EQ(std::count(functions.begin(), functions.end(), entry), has(offered, entry) ? 1 : 0) << entry;
        }
        EXPECT_TRUE(has(global_symbols(file, "OBJECT"), "FlashDevice"));

        std::string relocations = readelf("-r", file);
        // Relocatable files must carry a .relPrgCode section, and the others must have no
        // relocation records at all; both checks match readelf's own wording.
        if (c.relocatable) {
            EXPECT_NE(relocations.find("Relocation section '.relPrgCode'"), std::string::npos) << relocations;
        } else {
            EXPECT_NE(relocations.find("There are no relocations in this file."), std::string::npos) << relocations;
        }

        std::vector<unsigned char> descriptor = section_bytes(file, "DevDscr");
        // The descriptor has a fixed size of 4256 bytes and must equal the golden file byte for
        // byte.
        EXPECT_EQ(descriptor.size(), 4256u);
        EXPECT_TRUE(descriptor == read_golden(std::string(c.file) + ".devdscr"))
            << "DevDscr differs from tests/golden/" << c.file << ".devdscr";
    }
}

TEST(TargetLayout, FlashLoadersSitWhereTheFrameworkPlacesThem)
{
    struct Case {
        const char* file;
        uint32_t buffer;
    };
    // Each loader places its data buffer at its own address; the vector, code and parameter
    // addresses checked below are shared by both.
    for (Case c : {Case{"LoaderAlder.out", 0x20001300}, Case{"LoaderBirch.out", 0x20001200}}) {
        SCOPED_TRACE(c.file);
        std::string file = target_file(c.file);
        auto sections = section_addresses(file);
        EXPECT_EQ(sections[".vectors"], 0x20000000u);
        EXPECT_EQ(sections[".text"], 0x20001000u);
        EXPECT_EQ(sections[".flash_params"], 0x20006FECu);

        ElfImage elf(file);
        EXPECT_EQ(elf.symbol("flash_buffer_start"), c.buffer);
        // The buffer runs from its start up to the parameter block at 0x20006FEC.
        EXPECT_EQ(elf.symbol("flash_buffer_end"), 0x20006FECu);
        // Code must end at or before the buffer; for Alder that leaves at most 0x300 bytes of
        // .text after 0x20001000.
        EXPECT_LE(elf.section(".text").addr + elf.section(".text").size, c.buffer);

        auto functions = global_symbols(file, "FUNC");
        for (const char* entry : {"FlashInit", "FlashWrite", "FlashErase", "FlashChecksum"}) {
            EXPECT_TRUE(has(functions, entry)) << entry;
        }
    }
}

TEST(TargetLayout, DriverObjectsHaveOneSectionPerFunction)
{
    struct Case {
        const char* file;
        const char* functions;
    };
    const Case cases[] = {
        {"adcdrv.o",
         "adc_get_power_state ADC_PowerCtrl ADC_Enable ADC_Reset ADC_SetClkSel ADC_SetMode ADC_SetLoopDelay "
         "ADC_EnableChannel ADC_ClearChannelDataValid ADC_IsChannelDataValid ADC_ReadChannelData"},
        {"tmrdrv.o",
         "TMR_GetCNT TMR_Reload TMR_SetCMP TMR_GetCMP TMR_Enable TMR_Disable TMR_SetOpMode TMR_IntEnable "
         "TMR_IntDisable TMR_WatchDogEnable TMR_WatchDogDisable TMR_IntHappened TMR_IntClr TMR0_LOCK TMR0_UNLOCK"},
        {"i2cdrv.o",
         "I2C_CTRL0_SET I2C_CTRL0_CLR I2C_CTRL0_TOG I2C_CTRL1_SET I2C_CTRL1_CLR I2C_CTRL1_TOG I2C_QUEUECTRL_SET "
         "I2C_QUEUECTRL_CLR I2C_QUEUECTRL_TOG I2C_QUEUECMD_SET I2C_QUEUECMD_CLR I2C_QUEUECMD_TOG I2C_DEBUG0_SET "
         "I2C_DEBUG0_CLR I2C_DEBUG0_TOG GET_I2C_CTRL1_DATA_ENGINE_CMPLT_IRQ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string file = target_file(c.file);
        std::string headers = readelf("-h", file);
        EXPECT_NE(headers.find("REL (Relocatable file)"), std::string::npos) << headers;
        EXPECT_NE(headers.find("ARM"), std::string::npos) << headers;

        auto sections = section_addresses(file);
        std::vector<std::string> code_sections;
        for (const auto& [name, addr] : sections) {
            // rfind from position 0 is a prefix test, so only sections named ".text." plus a
            // suffix are collected.
            if (name.rfind(".text.", 0) == 0) code_sections.push_back(name);
        }
        std::vector<std::string> functions = words(c.functions);
        std::vector<std::string> expected;
        for (const std::string& f : functions) expected.push_back(".text." + f);
        // Comparing sorted lists makes the check exact both ways: no section may be missing and
        // none may be extra, so a helper with its own section would fail.
        EXPECT_EQ(sorted(code_sections), sorted(expected));
        // Plain .text must be empty, so no function was compiled into the shared section.
        EXPECT_EQ(ElfImage(file).section(".text").size, 0u) << "code outside the per-function sections";
        EXPECT_EQ(sorted(global_symbols(file, "FUNC")), sorted(functions));
    }
}
