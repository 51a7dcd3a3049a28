/*
 * Encodes bytes as base64 text for design lines, padding with '.', and decodes such text back
 * leniently: '=' also pads, '-' and '_' stand for '+' and '/', and characters outside the alphabet
 * read as 0.
 */
#include "base64.h"

std::string base64_encode(const void* data, int len)
{
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const uint8_t* p = static_cast<const uint8_t*>(data);
    std::string out;
    for (int i = 0; i < len; i += 3) {
        uint32_t v = (uint32_t)p[i] << 16;
        if (i + 1 < len) v |= (uint32_t)p[i + 1] << 8;
        if (i + 2 < len) v |= p[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        // A short last group is padded with '.': the two bytes "Ma" give v 0x4D6100 and the text
        // "TWE.".
        out += i + 1 < len ? alphabet[(v >> 6) & 63] : '.';
        out += i + 2 < len ? alphabet[v & 63] : '.';
    }
    return out;
}

void append_base64(std::string& out, const char* key, const void* data, int len)
{
    out += key;
    out += "=";
    out += base64_encode(data, len);
    out += ",";
}

static int sextet(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return 0;
}

static bool is_pad(char c) { return c == '=' || c == '.'; }

std::vector<uint8_t> base64_decode(const std::string& text)
{
    std::vector<uint8_t> out;
    size_t n = text.size();
    if (n < 2) return out;
    // Steps by four characters while a group has at least two; one lone trailing character yields
    // nothing.
    for (size_t i = 0; i + 1 < n; i += 4) {
        int a = sextet(text[i]), b = sextet(text[i + 1]);
        out.push_back((uint8_t)((a * 4 + (b >> 4)) & 0xFF));
        // A pad character ends only this group, and decoding goes on with the next four
        // characters.
        if (i + 2 < n && !is_pad(text[i + 2])) {
            int c = sextet(text[i + 2]);
            out.push_back((uint8_t)(((b * 16) & 0xFF) + (c >> 2)));
            if (i + 3 < n && !is_pad(text[i + 3])) {
                int d = sextet(text[i + 3]);
                out.push_back((uint8_t)((c * 64 + d) & 0xFF));
            }
        }
    }
    return out;
}
