// Saving a file so that it is replaced whole or left as it was: the routine
// every program of the suite that writes a user's file goes through.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace filesave {

// The file that `path` names through symbolic links (the last one may point
// to no file yet), following as many links in a row as the system does.
std::string through_links(std::string path);

struct Result {
    int error = 0;        // errno of the step that failed; 0 when saved, or when not_file is set
    std::string path;     // the file asked for: the target, or the file a link names (never the new file beside it)
    mode_t not_file = 0;  // the target exists and is no regular file: its mode (nothing was written)
    bool ok() const { return error == 0 && not_file == 0; }
};

// Saves `size` bytes as the file `path` names, through symbolic links (the
// links stay). Something that is no regular file, and a file the user may
// not write, are left as they are.
// - A file with one name is written into a new file beside it,
//   "NAME.saving-XXXXXX.tmp", made exclusively and held under an advisory
//   lock while the save runs; once flushed to the disk, with the old file's
//   owner and group (where the process may set them) and permission bits, it
//   is renamed over the file.
// - A file with more than one name (hard links), one beside which no new
//   file can be made (a folder the user may not write to, a name too long for
//   the suffix), and one whose name the new file may not take (another
//   user's file in a folder with the sticky bit, as /tmp), is written in
//   place: room for the whole text is reserved first, and without it the
//   file keeps its old length and text. Saves in place at the same moment
//   take turns under a lock on the file. A new file that cannot be made
//   beside is made directly, and removed on failure.
//   With a `filler` (bytes a text file may hold any number of at its end
//   without reading otherwise, such as a line end in the text's encoding),
//   a save in place leaves a file that reads as the old text or the new
//   one whenever it is stopped: the room a longer text needs is first
//   filled with fillers after the old text, and a shorter text is written
//   followed by fillers up to the old length before the file is cut to it
//   (never the new text followed by the old one's tail, nor NUL bytes). The
//   fillers are repeated, and cut where the length ends.
// - After a save that succeeds, the "NAME.saving-XXXXXX.tmp" that earlier
//   saves left beside the file (killed before their rename) are removed,
//   never one that a running save holds, and never a file without the mark
//   "saving-" (a person's own, or what saves before the mark made).
Result save_file(const std::string& path, const void* data, size_t size, const std::string& filler = {});

// A save in two steps, for files that change together: prepare_save does
// all that save_file does up to the rename (the new file beside, flushed to
// the disk and held under its lock; a file to be written in place is only
// looked at), commit_save renames it over the file (or writes in place) and
// removes the earlier saves' leftovers. So the new files of a group are all
// on the disk before any of them takes its name. The new files of a group
// share the random part of their names (the first one's `tag`, given to
// the others), so that a group ended between its renames can be told from
// what it left (leftover_tags). A prepared save that is not committed is
// undone when it is destroyed.
class PreparedSave {
public:
    PreparedSave() = default;
    PreparedSave(PreparedSave&& other) noexcept;
    PreparedSave& operator=(PreparedSave&& other) noexcept;
    PreparedSave(const PreparedSave&) = delete;
    PreparedSave& operator=(const PreparedSave&) = delete;
    ~PreparedSave();

    // The preparation's result: a failure here is the save's.
    const Result& result() const { return result_; }
    // The random part of the new file's name; empty when the file is
    // written in place.
    const std::string& tag() const { return tag_; }

private:
    friend PreparedSave prepare_save(const std::string&, const void*, size_t, const std::string&, const std::string&);
    friend Result commit_save(PreparedSave&);
    void Abandon();

    Result result_;
    std::string path_, tmp_, tag_, data_, filler_;
    int lock_ = -1;
    bool inPlace_ = false, newFile_ = false, exists_ = false;
};
PreparedSave prepare_save(const std::string& path, const void* data, size_t size, const std::string& filler = {},
                          const std::string& tag = {});
Result commit_save(PreparedSave& save);

// The leftovers of earlier saves of `path`'s file (see save_file) that no
// running save holds are removed.
void remove_leftovers(const std::string& path);
// The random parts of the names of those leftovers.
std::vector<std::string> leftover_tags(const std::string& path);

// A write past the file size limit (ulimit -f) fails with EFBIG, which the
// save reports, instead of ending the process with SIGXFSZ.
void ignore_file_size_signal();

}  // namespace filesave
