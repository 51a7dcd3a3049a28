// Reads files (see capture_reads.h).
#include "capture_reads.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "capture_plan.h"

namespace CaptureReads {

// Result codes other than 0 are written as the bare number. A direction is written as azimuth and
// elevation rounded to tenths: az 123.44, el -5.6 gives "1234,-56". A default Reading, which Read
// leaves at unfilled indices, is written as "-1" and loads back as rc -1, which merge and compare
// skip.
std::string Token(const Reading& r)
{
    if (r.rc != 0)
        return std::to_string(r.rc);
    return std::to_string(std::lround(r.azimuth * 10)) + "," + std::to_string(std::lround(r.elevation * 10));
}

Reading FromToken(const std::string& token)
{
    // The token must be used up whole: "12x" and "1,2,3" are rejected, and so is a bare "0", since
    // result 0 always carries a direction.
    Reading r;
    size_t used = 0;
    const size_t comma = token.find(',');
    try {
        if (comma == std::string::npos) {
            r.rc = std::stoi(token, &used);
            if (used != token.size() || r.rc == 0)
                throw std::invalid_argument(token);
            return r;
        }
        r.rc = 0;
        r.azimuth = (double)std::stol(token.substr(0, comma), &used) / 10;
        if (used != comma)
            throw std::invalid_argument(token);
        const std::string rest = token.substr(comma + 1);
        r.elevation = (double)std::stol(rest, &used) / 10;
        if (used != rest.size())
            throw std::invalid_argument(token);
    } catch (const std::exception&) {
        // Any failure of stoi or stol, an out-of-range value included, is reported with the token
        // itself.
        throw std::invalid_argument("bad reading \"" + token + "\"");
    }
    return r;
}

std::string Key(const std::string& set, const std::string& cell) { return set + "\t" + cell; }

Table Load(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    Table table;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // The key runs to the second tab, so set and cell names must hold no tab. A line with
        // fewer than two tabs, a blank line included, is an error. A repeated key appends to the
        // readings already loaded.
        const size_t a = line.find('\t');
        const size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
        if (b == std::string::npos)
            throw std::runtime_error(path + ":" + std::to_string(number) + ": no set and cell");
        std::vector<Reading>& reads = table[line.substr(0, b)];
        std::istringstream tokens(line.substr(b + 1));
        std::string token;
        try {
            while (tokens >> token)
                reads.push_back(FromToken(token));
        } catch (const std::exception& e) {
            throw std::runtime_error(path + ":" + std::to_string(number) + ": " + e.what());
        }
    }
    return table;
}

void Save(const std::string& path, const Table& table)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        throw std::runtime_error("cannot write " + path);
    // Plan order comes first, then any key of no planned set and cell, in the map's sorted order.
    // written keeps each line from being written twice.
    std::set<std::string> written;
    const auto put = [&](const std::string& key, const std::vector<Reading>& reads) {
        std::fputs(key.c_str(), f);
        std::fputc('\t', f);
        for (size_t i = 0; i < reads.size(); ++i) {
            if (i)
                std::fputc(' ', f);
            std::fputs(Token(reads[i]).c_str(), f);
        }
        std::fputc('\n', f);
        written.insert(key);
    };
    for (const auto& set : CapturePlan::OptionSets()) {
        for (const auto& cell : CapturePlan::Cells()) {
            const auto it = table.find(Key(set.name, cell.key));
            if (it != table.end())
                put(it->first, it->second);
        }
    }
    for (const auto& [key, reads] : table) {
        if (!written.count(key))
            put(key, reads);
    }
    // fclose flushes the buffer, so a failed write may only show here.
    if (std::fclose(f) != 0)
        throw std::runtime_error("cannot write " + path);
}

Reading Find(const Table& table, const std::string& key, int index)
{
    const auto it = table.find(key);
    // Unknown keys and negative or out-of-range indices all give the default reading, rc -1.
    if (it == table.end() || index < 0 || (size_t)index >= it->second.size())
        return Reading{};
    return it->second[(size_t)index];
}

}  // namespace CaptureReads
