// Hidden commands that turn a platform executable into bundle material:
// "convert-platform" (compact format with hashed names) and "dump-funs"
// (the clear function names for -decrypt).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "commands.h"
#include "function_db.h"
#include "log.h"

namespace elfscope {

// Takes exactly two arguments, the platform executable and an output directory; any other count
// returns -1 with no message. An image whose platform version is zero gives -3. Names are hashed
// after the stack analysis, and the output is written to VERSION_IMAGE.asm inside the directory.
int cmd_convert_platform(int argc, const char* const* argv) {
    if (argc != 2) return -1;
    LOG_INFO("%s %s", argv[0], argv[1]);
    FunctionDb db;
    if (!db.LoadApp(argv[0], true, true)) return -1;
    if (db.platform_version.IsZero()) return -3;
    db.AnalyzeStack();
    db.HashNames();
    std::string path = std::string(argv[1]) + "/" + db.platform_version.Text() + "_" + db.image_name + ".asm";
    return db.WriteToolFormat(path) ? 0 : -1;
}

// Writes each function name once, in std::set order, one per line, to the path given as the second
// argument.
int cmd_dump_funs(int argc, const char* const* argv) {
    if (argc != 2) return -1;
    FunctionDb db;
    if (!db.LoadApp(argv[0], true, true)) return -1;
    db.AnalyzeStack();
    std::set<std::string> names;
    for (const auto& f : db.functions()) names.insert(f->name);

    std::string path = argv[1];
    // Output goes to PATH.part and is renamed to the path only if every write and the close
    // succeeded. A failed run removes the partial file and leaves any earlier file at the path in
    // place.
    std::string temp = path + ".part";
    FILE* out = std::fopen(temp.c_str(), "w");
    if (out == nullptr) {
        LOG_ERR("cannot create %s: %s", path.c_str(), std::strerror(errno));
        return -1;
    }
    for (const std::string& n : names) std::fprintf(out, "%s\n", n.c_str());
    bool ok = std::ferror(out) == 0;
    // fclose runs even after a stream error so the handle is always released; ok stays false if
    // either step failed.
    ok = std::fclose(out) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        LOG_ERR("cannot write %s: %s", path.c_str(), std::strerror(errno));
        std::remove(temp.c_str());
        return -1;
    }
    return 0;
}

}  // namespace elfscope
