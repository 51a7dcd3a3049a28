// Loading a platform bundle from the bundle archive and completing it.
#include <cstdio>
#include <filesystem>
#include <map>

#include "archive.h"
#include "child_process.h"
#include "function_db.h"
#include "log.h"
#include "name_key.h"
#include "settings.h"
#include "text_util.h"

namespace elfscope {

namespace {

// A dispatcher's frame size counted in 4-byte words.
struct DispatcherFrame {
    const char* name;
    int words;
};

// FixupDispatchers applies these sizes; for example profiles_task at 32 words gets a 128-byte
// frame.
const DispatcherFrame kDispatchers[] = {
    {"invoke_evt_cb", 2},   {"mssGetMsgHdlFromTask", 6},    {"mssCallMsgHandler", 6}, {"lldIsrMssTask", 4},
    {"mssScheduleProc", 4}, {"platform_controller_run", 2}, {"profiles_task", 32},
};

}  // namespace

// The vector is the archiver's argument list as given to ChildProcess. "e" extracts, "-p" carries
// the password from settings, and "-so" writes the member to standard output, where LoadBundle
// reads it.
std::vector<std::string> archiver_extract_command(const std::string& database_path, const std::string& member) {
    // "-spd" keeps wildcard characters in the member name literal and "--" ends
    // the switches, so no name or path is ever taken as an archiver option.
    return {"db", "e", "-p" + settings().archive_password, "-so", "-spd", "--", database_path, member};
}

// The error_code overload makes a filesystem error count as "does not exist" instead of throwing.
bool bundle_database_exists(const std::string& database_path) {
    std::error_code ec;
    if (std::filesystem::exists(database_path, ec)) return true;
    LOG_ERR("bundle database %s does not exist (-db names the database)", database_path.c_str());
    return false;
}

// The steps run in a fixed order: the existence check, then extraction of "<bundle_id>.asm"
// streamed line by line into LoadDisassembly, then the archiver's exit. After that come
// special-function marking, name restoring and dispatcher frames. The archiver's stderr is
// discarded, so its failure is reported only through child.error().
bool FunctionDb::LoadBundle(const std::string& bundle_id, const std::string& database_path,
                            const std::string& name_file) {
    if (!bundle_database_exists(database_path)) return false;
    ChildProcess child;
    if (!child.Start(archiver_extract_command(database_path, bundle_id + ".asm"), ChildProcess::Stderr::Discard)) {
        LOG_ERR("%s", child.error().c_str());
        return false;
    }
    // A member is a text file like any other the user hands the tool: its
    // lines may end in CR, LF or CR LF, and it may begin with a byte-order mark.
    TextLines lines(child.output(), kMaxLineChars);
    // LoadDisassembly returns false when the member passed a load bound. The child is stopped
    // rather than finished, and no later step runs.
    if (!LoadDisassembly([&](std::string& line) { return lines.Next(line); }, true)) {
        child.Stop();
        LOG_ERR("bundle member %s.asm %s %s, far more than any platform gives: not read further", bundle_id.c_str(),
                passed_bound() == LoadBound::Bytes ? "is larger than" : "holds more than",
                load_bound_text(passed_bound()).c_str());
        return false;
    }
    // An archiver failure is logged but the later steps still run on what was read. The result is
    // false in that case, and also when no platform version was set while loading.
    bool archiver_ok = child.Finish();
    if (!archiver_ok) LOG_ERR("%s (%s)", child.error().c_str(), database_path.c_str());
    MarkSpecialFunctions();
    RestoreNames(name_file);
    FixupDispatchers();
    return archiver_ok && !platform_version.IsZero();
}

// The switcher gets a fixed 4-byte frame. The call-stack walk reads, at the entry of the function
// it called, the stack pointer of the stack it left.
void FunctionDb::MarkSpecialFunctions() {
    stack_switcher = FindByName("platform_call_on_stack");
    if (stack_switcher != nullptr) {
        stack_switcher->frame_size = 4;
        stack_switcher->note = "stack switched";
    }
    task_bottom = FindByName("prvTaskExitError");
    if (task_bottom != nullptr) task_bottom->note = "bottom of a FreeRTOS task";
}

// An empty path or a file that cannot be opened returns quietly with no name changed. The loop
// maps each line's name_key to the line itself, the last line winning on a repeated key. Each
// function whose current name equals a key then takes the mapped name.
void FunctionDb::RestoreNames(const std::string& path) {
    if (path.empty()) return;
    FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return;
    std::map<std::string, std::string> clear;
    // The bound is one above the largest line accepted, so a longer line is caught by
    // within_bounds. A bound error closes the file and returns before any function is renamed.
    TextLines lines(in, kMaxInputLineChars + 1);
    std::string line;
    while (lines.Next(line)) {
        if (!lines.within_bounds()) {
            std::fclose(in);
            LOG_ERR(
                "name file %s is no list of function names: larger than 64 MiB, or a line longer than %llu "
                "characters",
                path.c_str(), static_cast<unsigned long long>(kMaxInputLineChars));
            return;
        }
        std::string name(strip_line_end(line));
        clear[name_key(name)] = name;
    }
    std::fclose(in);
    for (const auto& f : functions()) {
        auto it = clear.find(f->name);
        if (it != clear.end()) f->name = it->second;
    }
}

// Only a dispatcher whose loaded frame size is 0 gets the listed size and an LR offset of 0; for
// example mssCallMsgHandler at 6 words gets 24 bytes. A frame the disassembly already gave is
// kept.
void FunctionDb::FixupDispatchers() {
    for (const DispatcherFrame& d : kDispatchers) {
        FuncInfo* f = FindByName(d.name);
        if (f != nullptr && f->frame_size == 0) {
            f->lr_offset = 0;
            f->frame_size = d.words * 4;
        }
    }
}

}  // namespace elfscope

namespace elfscope {

// "l" lists the members with the same password, and "--" ends the switches before the path, as in
// the extract command.
std::vector<std::string> archiver_list_command(const std::string& database_path) {
    return {"db", "l", "-p" + settings().archive_password, "--", database_path};
}

}  // namespace elfscope
