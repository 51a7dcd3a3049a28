// Writes a C program of many small functions for the stack-usage benchmark:
// varied frames, call chains, tail calls, recursion and calls through pointers.
// Usage: elfscope_biggen out.c function_count
#include <cstdio>
#include <cstdlib>

// Exits with 2 on a wrong argument count and 1 when the output file cannot be opened.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s out.c function_count\n", argv[0]);
        return 2;
    }
    FILE* f = std::fopen(argv[1], "w");
    if (f == nullptr) return 1;
    int n = std::atoi(argv[2]);
    unsigned seed = 12345;
    // A fixed-seed linear congruential generator, so the same function count always writes the
    // same program; each draw is 15 bits, 0 to 32767.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    std::fprintf(f, "volatile int sink;\nint (*volatile hook)(int);\n");
    for (int i = 0; i < n; ++i) std::fprintf(f, "int f%d(int x);\n", i);
    for (int i = 0; i < n; ++i) {
        std::fprintf(f, "__attribute__((noinline)) int f%d(int x) {\n", i);
        // The frame draw 0..11 gives a volatile buffer of 1 to 12 ints, so frame sizes vary
        // between functions.
        int frame = static_cast<int>(next() % 12);
        std::fprintf(f, "    volatile int buf[%d];\n    buf[0] = x;\n", frame + 1);
        int calls = i + 1 < n ? static_cast<int>(next() % 4) : 0;
        for (int c = 0; c < calls; ++c) {
            int target = i + 1 + static_cast<int>(next() % 40);
            if (target >= n) target = n - 1;
            std::fprintf(f, "    buf[0] += f%d(buf[0] + %d);\n", target, c);
        }
        // About 1 in 50 functions recurse on themselves, 1 in 40 call through the hook pointer,
        // and 1 in 10 end in a tail call of the next function.
        if (next() % 50 == 0) std::fprintf(f, "    if (x > 0) buf[0] += f%d(x - 1);\n", i);
        if (next() % 40 == 0) std::fprintf(f, "    buf[0] += hook(x);\n");
        if (i + 1 < n && next() % 10 == 0)
            std::fprintf(f, "    if (x & 1) return f%d(x + buf[0]);\n", i + 1);
        std::fprintf(f, "    return buf[0];\n}\n");
    }
    std::fprintf(f, "int main(void) { return f0(1); }\n");
    std::fclose(f);
    return 0;
}
