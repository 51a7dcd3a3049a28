/*
 * Prepares dump-based commands by loading the bundle, adding the family's memory regions and
 * reading the dump files into the memory image shared through mem(), then the application when an
 * operating-system check needs it. set_up_os_check runs the steps in a fixed order and stops at
 * the first failure, returning that step's result. The printers read ranges back from the same
 * image under a ReadAudit, and dump_command_result reports unconfirmed results once the checks are
 * done.
 */
#include "dump_setup.h"

#include <cstdio>

#include "log.h"
#include "mem.h"
#include "name_key.h"
#include "read_audit.h"
#include "text_util.h"

namespace elfscope {

// A prefix test: true for "noos" and "noos-..." variants, false where "noos" appears later in the
// name.
bool is_noos(const Options& opts) { return opts.variant.rfind("noos", 0) == 0; }

bool load_command_bundle(FunctionDb& db, const Options& opts) {
    LOG_PROGRESS("try to load %s", opts.bundle_id.c_str());
    if (db.LoadBundle(opts.bundle_id, opts.database_path, opts.name_file)) return true;
    LOG_ERR("bundle `%s` is unrecognized", opts.bundle_id.c_str());
    return false;
}

const FuncInfo* function_named_by(const FunctionDb& db, uint32_t word, const char* prefix, const std::string& subject) {
    const FuncInfo* f = db.FindByAddress(word);
    // A found function is returned at once; without an application a miss is also returned
    // silently, since the word may lie in unloaded code.
    if (f != nullptr || db.app_path.empty()) return f;
    LOG_ERR("%snot confirmed: %s; no function of %s starts at %08x", prefix, subject.c_str(), db.app_path.c_str(),
            word);
    // Flags the run so dump_command_result later returns kDumpUnreadable.
    mem().set_unexplained();
    return nullptr;
}

bool load_command_dumps(const Options& opts, RegisterSet& regs) {
    mem().SetupFamilyRegions(opts.series);
    // The baseline is taken after the regions are set up, so only writes made by the dump files
    // count towards the check below.
    uint64_t written = mem().bytes_written();
    for (const std::string& path : opts.dump_files)
        if (!load_dump_file(path, regs)) return false;
    if (mem().bytes_written() > written) return true;
    // Registers or an assertion alone (a console log cut before its dump),
    // or records that all lie outside the chip's memory: nothing to check.
    std::string names;
    // Joins the paths with ", ", e.g. "a.bin, b.bin".
    for (const std::string& path : opts.dump_files) names += (names.empty() ? "" : ", ") + path;
    LOG_ERR("no memory of the target was found in dump file%s %s", opts.dump_files.size() > 1 ? "s" : "",
            names.c_str());
    return false;
}

int set_up_os_check(OsCheck check, const Options& opts, FunctionDb& db) {
    if (is_noos(opts) && opts.app_path.empty()) {
        LOG_WARN("NoOS: -app is required");
        return -1;
    }
    // Timer periods are printed in seconds, at the family's tick rate.
    if (check == OsCheck::Timers) db.series = opts.series;
    if (!load_command_bundle(db, opts)) return -3;
    RegisterSet regs;
    if (!load_command_dumps(opts, regs)) return kDumpUnreadable;
    // Timers and NoOS variants always load the application, Tasks only when -app was given, and
    // HostQueue on other variants never does.
    bool load_app = check == OsCheck::Timers || is_noos(opts) || (check == OsCheck::Tasks && !opts.app_path.empty());
    if (check != OsCheck::Timers && is_noos(opts))
        LOG_WARN("NoOS: we are assuming App is built with FreeRTOS using **exactly** the same version & config as "
                 "the built-in FreeRTOS");
    if (load_app && !db.LoadApp(opts.app_path, false, true)) return kAppUnreadable;
    return 0;
}

const VarInfo* find_platform_variable(const FunctionDb& db, const std::string& name) {
    return db.FindVariable(name_key(name));
}

const VarInfo* find_os_variable(const FunctionDb& db, const Options& opts, const std::string& name) {
    return is_noos(opts) ? db.FindVariable(name) : find_platform_variable(db, name);
}

namespace {

// Prints the range with the printer; an error line when the image does not
// hold it, and one after the table when bytes of it are unknown.
template <typename Print>
void print_target_range(uint32_t address, int64_t length, Print print) {
    ReadAudit audit(true);
    // A negative length skips the read and is reported like a range the image does not hold.
    const uint8_t* data = length < 0 ? nullptr : mem().Read(address, static_cast<uint64_t>(length));
    if (data == nullptr) {
        LOG_ERR("the dump does not hold @0x%08x, size = %lld", address, static_cast<long long>(length));
        return;
    }
    print(data, static_cast<size_t>(length));
    // Runs after the printer, so any line about unknown bytes comes after the table.
    audit.Confirms("", "the bytes above");
}

}  // namespace

void print_target_bytes(uint32_t address, int64_t length) {
    print_target_range(address, length, [](const uint8_t* data, size_t n) { hex_dump_bytes(data, n, std::puts); });
}

void print_target_words(uint32_t address, int64_t length, uint32_t header_base) {
    print_target_range(address, length,
                       [&](const uint8_t* data, size_t n) { hex_dump_words(data, n, std::puts, header_base); });
}

int dump_command_result() { return report_unconfirmed_results() ? kDumpUnreadable : 0; }

}  // namespace elfscope
