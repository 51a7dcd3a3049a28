// Writes the dump files the tests load: register lines, an assertion line and
// Intel HEX records for the Birch memory regions, including records that must
// be rejected. Usage: elfscope_dumpgen first.txt second.txt
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

void record(FILE* f, uint8_t type, uint16_t offset, const std::vector<uint8_t>& data, bool break_checksum = false) {
    std::vector<uint8_t> b = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(offset >> 8),
                              static_cast<uint8_t>(offset), type};
    b.insert(b.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t x : b) sum = static_cast<uint8_t>(sum + x);
    b.push_back(static_cast<uint8_t>(-sum + (break_checksum ? 1 : 0)));
    std::fputc(':', f);
    for (uint8_t x : b) std::fprintf(f, "%02X", x);
    std::fputc('\n', f);
}

void extended(FILE* f, uint16_t upper) { record(f, 0x04, 0, {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)}); }

std::vector<uint8_t> counting(size_t n, uint8_t start) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(start + i);
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s first.txt second.txt\n", argv[0]);
        return 2;
    }
    FILE* f = std::fopen(argv[1], "w");
    if (f == nullptr) return 1;
    std::fputs("trace dump\n", f);
    std::fputs("R0: 00000001\n", f);
    std::fputs("PC: 02040054\n", f);
    std::fputs("MSP: 20001000 PSP: 20002000\n", f);
    std::fputs("PSP:20002400\n", f);
    std::fputs("  CTL: 00000002\n", f);
    std::fputs("psp: 12345678\n", f);
    std::fputs("[ASSERTION] @ src/main.c:42\n", f);
    extended(f, 0x2000);
    record(f, 0x00, 0x0000, counting(16, 0x00));          // 0x20000000
    record(f, 0x00, 0x3FF8, counting(8, 0xA0));           // 0x20003FF8
    record(f, 0x00, 0x0100, counting(4, 0x55), true);     // bad checksum: dropped
    extended(f, 0x2001);
    record(f, 0x00, 0x3FFC, counting(8, 0xC0));           // runs past the first region: dropped
    record(f, 0x00, 0x0000, counting(96, 0x10));          // longer than a record may be: rejected
    extended(f, 0x3000);
    record(f, 0x00, 0x0000, counting(4, 0x01));           // in no region
    extended(f, 0x4012);
    record(f, 0x00, 0x0010, {0x78, 0x56, 0x34, 0x12});    // second region
    record(f, 0x01, 0x0000, {});                          // end of file
    std::fclose(f);

    f = std::fopen(argv[2], "w");
    if (f == nullptr) return 1;
    std::fputs("PSP: 20003000\n", f);
    record(f, 0x00, 0x0100, {0xEF, 0xBE, 0xAD, 0xDE});    // base 0x40120000 carries over
    std::fclose(f);
    return 0;
}
