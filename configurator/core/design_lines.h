// What became of each line of the program's own sections of a design file
// (the chip's and the view state's) as it was read: taken (the line the
// program writes for its name says all it said) or kept where it stands,
// and what is told about it.
//
// A line is kept when it holds a value that is not read (told, with the
// file, line, key, value and what the key takes), a comment, or a piece
// that is no pair, or when a key it gave is given again, and read, in a
// later line of the section with another value (told, with the earlier
// value as written; the later value is the one read). Values are compared
// as read, whatever form each line wrote them in. A key given twice in one line keeps that line (told).
// Pairs given once are read wherever they stand.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class DesignLines {
public:
    // `file`: the design file as messages name it.
    explicit DesignLines(std::string file) : file_(std::move(file)) {}

    struct Pair {
        std::string key, value;  // the value as written, for a message
        bool read = false;
        std::string refused;  // what the key takes, when the value was refused
        // Read: the value as the program writes it, which tells whether a
        // later line changes it (the same value in another form does not).
        std::string asRead;
    };
    // Line `number` of the file, in section `section`, a line of `name`
    // ("UART0"; empty for a view-state line) with its pairs in order;
    // `whole`: the line holds nothing but its pairs (no comment, no stray
    // piece).
    void Line(const std::string& section, size_t number, const std::string& name, const std::vector<Pair>& pairs,
              bool whole);

    // A value that line `number` of `name` gave and that was read, found
    // once the section was read not to fit what the key takes (late_values.h):
    // its line is kept and told as a value not read.
    void Refuse(size_t number, const std::string& name, const std::string& key, const std::string& value,
                const std::string& takes);

    // The lines taken, by file line number.
    const std::set<size_t>& Taken() const { return taken_; }
    // What is told, in the order it was found.
    const std::vector<std::string>& Notices() const { return notices_; }
    // A line was kept and told: a value in it was refused, or a key it gave
    // is given again.
    bool Told() const { return told_; }

private:
    std::string Where(size_t number, const std::string& name) const;
    void TellNotRead(size_t number, const std::string& name, const std::string& key, const std::string& value,
                     const std::string& takes);

    std::string file_;
    std::set<size_t> taken_;
    std::vector<std::string> notices_;
    bool told_ = false;
    // Section, name and key of each pair read: the line that gave it, and
    // the value it gave as read and as written.
    struct Given {
        size_t line = 0;
        std::string asRead, written;
    };
    std::map<std::string, Given> given_;
};
