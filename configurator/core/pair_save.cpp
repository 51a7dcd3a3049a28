#include "pair_save.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "app_state.h"
#include "file_write.h"

namespace {

// Far more than any design or code file holds.
constexpr size_t kFileLimit = 64u << 20;

// Whether another program changed the file since this program read or
// saved what `seen` holds. A file that is gone, or cannot be read, holds
// nothing to keep.
bool changed_since(const FileSeen& seen, const std::string& path)
{
    std::string now;
    if (read_regular_file(path, now, kFileLimit) != 0) return false;
    return !seen.exists || now != seen.text;
}

// This window's design and code beside the files another program changed.
void save_beside(const std::string& changed, const FileSeen& seen, const std::string& design, const std::string* code)
{
    AppState& a = app();
    const std::string designBeside = beside_name(a.design_file_path, getpid());
    const std::string codeBeside = beside_name(a.code_file_path, getpid());
    a.write_errors.push_back(
        changed + " was changed by another program since this window " + (seen.saved ? "saved" : "read") +
        " it: " + a.design_file_path + " and " + a.code_file_path + " are left as they are, and this window's design " +
        (code ? "and code are saved as " + designBeside + " and " + codeBeside : "is saved as " + designBeside));
    std::string error = save_file(designBeside, design);
    if (!error.empty()) a.write_errors.push_back(error);
    if (code && !(error = save_file(codeBeside, *code)).empty()) a.write_errors.push_back(error);
}

}  // namespace

std::string beside_name(const std::string& path, int pid)
{
    const size_t slash = path.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string mark = ".window-" + std::to_string(pid);
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot <= nameStart || path.size() - dot + mark.size() > NAME_MAX) dot = path.size();
    // The name stays within what a folder takes (NAME_MAX): a long one is
    // cut before its extension.
    const size_t room = NAME_MAX - mark.size() - (path.size() - dot);
    return path.substr(0, std::min(dot, nameStart + room)) + mark + path.substr(dot);
}

void note_files_as_read(const std::string* design, bool watch)
{
    AppState& a = app();
    a.watch_other_saves = watch;
    a.design_seen = {design != nullptr, design ? *design : std::string(), false};
    a.code_seen = {};
    a.code_seen.exists = read_regular_file(a.code_file_path, a.code_seen.text, kFileLimit) != ENOENT;
}

PairSaved save_design_and_code(const std::string& design, bool inPlace, const std::string* code)
{
    AppState& a = app();
    if (a.watch_other_saves) {
        // The design is looked at always (the code goes with it), the code
        // file when it is to be written.
        for (FileSeen* seen : {&a.design_seen, &a.code_seen}) {
            const std::string& path = seen == &a.design_seen ? a.design_file_path : a.code_file_path;
            if ((seen == &a.design_seen || code) && changed_since(*seen, path)) {
                // A window whose design is the one it read or last saved has
                // nothing of its own to keep: the other program's files stand.
                if (a.design_seen.exists && design == a.design_seen.text) {
                    a.save_notes.push_back(path + " was changed by another program since this window " +
                                           (seen->saved ? "saved" : "read") + " it, and this window changed nothing: " +
                                           a.design_file_path + " and " + a.code_file_path + " are left as they are");
                    return {inPlace, code != nullptr};
                }
                save_beside(path, *seen, design, code);
                return {};
            }
        }
    }
    // The code file first, then the design file; one that cannot be written
    // does not keep the other from being written.
    PairSaved written;
    auto write = [&](const std::string& path, const std::string& text, FileSeen& seen) {
        const std::string error = save_file(path, text);
        if (!error.empty()) {
            a.write_errors.push_back(error);
            return false;
        }
        seen = {true, text, true};
        return true;
    };
    if (code) written.code = write(a.code_file_path, *code, a.code_seen);
    if (inPlace) written.design = write(a.design_file_path, design, a.design_seen);
    return written;
}
