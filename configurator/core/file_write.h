// Reading and writing the files the program saves (the design and
// "setup_soc.cgen"): writes go through the suite's save routine, in the
// program's words.
#pragma once

#include <sys/types.h>

#include <string>

#include "file_save.h"

// Why something that exists with this mode is no file to read or write
// ("it names a folder, not a file", "it is a device, not a file", ...);
// empty for a regular file.
std::string not_a_file_reason(mode_t mode);

// Saves `content` as the file that `path` names with filesave::save_file
// (through links; replaced whole by a new file beside it, or written in
// place; what is no regular file or may not be written is left as it is).
// Empty on success, else "cannot write P: REASON", P being the path that
// failed: PATH or the file a link names, never the new file beside it.
std::string save_file(const std::string& path, const std::string& content);

// save_file in two steps (filesave::prepare_save and commit_save), for
// files that change together; the error of either step in the same words.
filesave::PreparedSave prepare_file_save(const std::string& path, const std::string& content,
                                         const std::string& tag = {});
std::string commit_file_save(filesave::PreparedSave& save);

// Reads the whole regular file that `path` names (through links) into
// `text`: 0, else the reason's errno, EISDIR (or another code) for something
// that is no regular file with `*mode` set to its mode, EFBIG past `limit`
// bytes. A FIFO is never waited for.
int read_regular_file(const std::string& path, std::string& text, size_t limit, mode_t* mode = nullptr);
