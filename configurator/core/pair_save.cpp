#include "pair_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "app_state.h"
#include "file_save.h"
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

// Takes names beside the files for this window's design and code (the
// code's only when there is code): each file is made new and empty, so that
// no other session (one with the same process number in another process-id
// namespace, for one) takes the same name, and nothing is written over; a
// name that is taken moves both to the next number. False, with the
// reason, when no name can be made.
bool take_beside_names(std::string& design, std::string& code, bool withCode, std::string& error)
{
    AppState& a = app();
    auto take = [&](const std::string& path) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) close(fd);
        return fd >= 0 ? 0 : errno;
    };
    for (int turn = 1; turn < 100000; turn++) {
        design = beside_name(a.design_file_path, getpid(), turn);
        code = beside_name(a.code_file_path, getpid(), turn);
        const std::string* failed = &design;
        int err = take(design);
        if (err == 0 && withCode && (err = take(code)) != 0) {
            unlink(design.c_str());
            failed = &code;
        }
        if (err == EEXIST) continue;
        if (err != 0) error = "cannot write " + *failed + ": " + strerror(err);
        return err == 0;
    }
    error = "cannot write " + design + ": every name beside it is taken";
    return false;
}

// Saves `text` in a file whose name was taken for it; a file that the save
// could not fill is not left behind empty.
void save_in_taken_name(const std::string& path, const std::string& text)
{
    const std::string error = save_file(path, text);
    if (error.empty()) return;
    app().write_errors.push_back(error);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) unlink(path.c_str());
}

// This window's design and code beside the files another program changed.
void save_beside(const std::string& changed, const FileSeen& seen, const std::string& design, const std::string* code)
{
    AppState& a = app();
    std::string designBeside, codeBeside, error;
    const std::string what = changed + " was changed by another program since this window " +
                             (seen.saved ? "saved" : "read") + " it: " + a.design_file_path + " and " +
                             a.code_file_path + " are left as they are";
    if (!take_beside_names(designBeside, codeBeside, code != nullptr, error)) {
        a.write_errors.push_back(what + ", and this window's design could not be saved beside them");
        a.write_errors.push_back(error);
        return;
    }
    a.write_errors.push_back(
        what + ", and this window's design " +
        (code ? "and code are saved as " + designBeside + " and " + codeBeside : "is saved as " + designBeside));
    save_in_taken_name(designBeside, design);
    if (code) save_in_taken_name(codeBeside, *code);
}

}  // namespace

std::string beside_name(const std::string& path, int pid, int turn)
{
    const size_t slash = path.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string mark = ".window-" + std::to_string(pid) + (turn > 1 ? "-" + std::to_string(turn) : "");
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot <= nameStart || path.size() - dot + mark.size() > NAME_MAX) dot = path.size();
    // The name stays within what a folder takes (NAME_MAX): a long one is
    // cut before its extension.
    const size_t room = NAME_MAX - mark.size() - (path.size() - dot);
    return path.substr(0, std::min(dot, nameStart + room)) + mark + path.substr(dot);
}

std::string cut_pair_notice()
{
    AppState& a = app();
    const std::vector<std::string> code = filesave::leftover_tags(a.code_file_path);
    for (const std::string& tag : filesave::leftover_tags(a.design_file_path))
        if (std::find(code.begin(), code.end(), tag) == code.end())
            return a.code_file_path + " is newer than " + a.design_file_path +
                   ": the save that wrote it was ended before it wrote " + a.design_file_path +
                   ", so it holds the code of a design that was not saved";
    return {};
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
                // nothing of its own to keep (where its windows stand and how
                // its views are zoomed are no design): the other program's
                // files stand.
                const bool sameChip =
                    a.chip_design_noted && a.current_chip && a.current_chip->Save() == a.chip_design_seen;
                if ((a.design_seen.exists && design == a.design_seen.text) || sameChip) {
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
    // Both new files are on the disk before either takes its name, the code
    // file's first; one that cannot be written does not keep the other from
    // being written. A save ended between the two renames leaves the
    // design's new file beside it (cut_pair_notice).
    PairSaved written;
    filesave::PreparedSave codeSave, designSave;
    if (code) codeSave = prepare_file_save(a.code_file_path, *code);
    if (inPlace) designSave = prepare_file_save(a.design_file_path, design, codeSave.tag());
    auto commit = [&](filesave::PreparedSave& save, const std::string& text, FileSeen& seen) {
        const std::string error = commit_file_save(save);
        if (!error.empty()) {
            a.write_errors.push_back(error);
            return false;
        }
        seen = {true, text, true};
        return true;
    };
    // Half a pair whose code changes: which file now goes with the design
    // that was not saved.
    const bool codeChanges = code && !(a.code_seen.exists && a.code_seen.text == *code);
    if (code) written.code = commit(codeSave, *code, a.code_seen);
    if (inPlace) written.design = commit(designSave, design, a.design_seen);
    if (written.design && a.current_chip) a.chip_design_seen = a.current_chip->Save();
    if (inPlace && codeChanges && written.code != written.design)
        a.write_errors.push_back(
            written.code
                ? a.code_file_path + " now holds the code of the design that could not be saved as " +
                      a.design_file_path
                : a.design_file_path + " now holds a design whose code could not be saved as " + a.code_file_path);
    return written;
}
