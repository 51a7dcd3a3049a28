// Writing the files the program saves (the design and "setup_soc.cgen"), and
// what the program needs to know of a path before it reads or writes one.
#pragma once

#include <sys/types.h>

#include <string>

// The file that path names through symbolic links (the last one may point to
// no file yet), following as many links in a row as the system does.
std::string through_links(std::string path);

// Why something that exists with this mode is no file to read or write
// ("it names a folder, not a file", "it is a device, not a file", ...);
// empty for a regular file.
std::string not_a_file_reason(mode_t mode);

// Saves `content` as the file that `path` names, through symbolic links (the
// links stay). A file the user may not write, or something that is no
// regular file, is left as it is. A file with more than one name (hard
// links) is written in place once there is room for the whole text, so that
// every name sees it; any other is replaced by a new temporary file beside
// it, PATH.tmp (what an earlier save left there is removed first), once the
// text is on the disk there; it takes the old file's permission bits, and
// its owner and group where the process may set them. Empty on success,
// else "cannot write P: REASON", P being the path that failed (PATH, the
// file a link names, or PATH.tmp).
std::string save_file(const std::string& path, const std::string& content);
