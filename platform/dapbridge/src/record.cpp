/*
 * Keeps a file holding one text line of fixed-width decimal counters, mapped shared so every
 * update reaches the file at once. open builds the line, with the two stream figures first and
 * then one counter per library call, writes it, maps it and closes the descriptor. call and stream
 * then rewrite digits in place under the record's mutex, and the destructor unmaps.
 */
#include "record.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dapsim {
namespace {

// The record's one line: "name=value" pairs with values of fixed width, so
// that every update rewrites its digits in place.
const char *const kCounted[] = {
    "dap_init",
    "list_dap_devices",
    "dap_open",
    "dap_enable",
    "dap_info_get_vendor",
    "dap_info_get_product",
    "dap_info_get_ser_num",
    "dap_info_get_capabilities",
    "dap_prepare_downloading",
    "dap_download_data",
    "dap_read_memory",
    "dap_read_word",
    "dap_write_word",
    "dap_reset_and_run",
    "dap_free",
};

}  // namespace

std::shared_ptr<Record> Record::open(const std::string &path, std::string &error) {
    std::vector<Field> fields;
    std::string line;
    auto add = [&](const std::string &name, size_t digits) {
        if (!line.empty()) line += ' ';
        line += name + "=";
        // at is the offset just past "name=", so the first field, "released=", gets 9.
        fields.push_back(Field{name, line.size(), digits, 0});
        line += std::string(digits, '0');
    };
    add("released", 20);
    add("unread", 20);
    for (const char *name : kCounted) add(name, 10);
    line += '\n';

    // O_TRUNC makes each run start from zeros.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "record " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    void *map = MAP_FAILED;
    // The mapping covers exactly the line just written; a short write leaves map at MAP_FAILED.
    if (::write(fd, line.data(), line.size()) == ssize_t(line.size()))
        map = mmap(nullptr, line.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // errno is saved first because close may change it.
    int saved = errno;
    ::close(fd);
    if (map == MAP_FAILED) {
        error = "record " + path + ": " + std::strerror(saved);
        return nullptr;
    }
    return std::shared_ptr<Record>(new Record(static_cast<char *>(map), line.size(), std::move(fields)));
}

Record::Record(char *map, size_t size, std::vector<Field> fields)
    : map_(map), size_(size), fields_(std::move(fields)) {}

Record::~Record() { munmap(map_, size_); }

void Record::store(Field &f, uint64_t value) {
    f.value = value;
    // Fills the digits right to left, so 42 in 10 digits becomes 0000000042.
    for (size_t i = f.digits; i-- > 0; value /= 10) map_[f.at + i] = char('0' + value % 10);
}

void Record::call(const char *name) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Starts at 2 to skip released and unread; a name that is not listed changes nothing.
    for (size_t i = 2; i < fields_.size(); ++i)
        if (fields_[i].name == name) store(fields_[i], fields_[i].value + 1);
}

void Record::stream(uint64_t released, uint64_t unread) {
    std::lock_guard<std::mutex> lock(mutex_);
    store(fields_[0], released);
    store(fields_[1], unread);
}

}  // namespace dapsim
