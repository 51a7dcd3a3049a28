// The record file of a scenario: what the simulated world has seen so far,
// kept up to date in a file while it runs, so that a test can follow a
// program through its calls and learn what the firmware handed over without
// going through the program's own output. The file is a shared mapping: it
// holds the last figures however the program ends, even when it is killed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dapsim {

class Record {
public:
    // Creates (or empties) the file and maps it; null with `error` set when
    // that fails.
    static std::shared_ptr<Record> open(const std::string &path, std::string &error);
    ~Record();
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;

    // A library call has begun (counted per call name).
    void call(const char *name);
    // The firmware's stream: bytes it has put into the ring behind WrOff
    // since it started, and how many of them RdOff has not passed yet.
    void stream(uint64_t released, uint64_t unread);

private:
    struct Field {
        std::string name;
        size_t at;      // offset of the digits in the line
        size_t digits;  // their count
        uint64_t value;
    };
    Record(char *map, size_t size, std::vector<Field> fields);
    void store(Field &f, uint64_t value);

    std::mutex mutex_;
    char *map_;
    size_t size_;
    std::vector<Field> fields_;
};

}  // namespace dapsim
