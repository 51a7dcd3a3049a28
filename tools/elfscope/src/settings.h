// Tool settings: the bundle archive password, the salt of hashed names and the
// assertion lookup page. Built-in defaults match the shipped bundle database;
// a settings file can replace each of them.
#pragma once

#include <string>

namespace elfscope {

struct Settings {
    std::string archive_password = "kmp7%!&!QZRtna4v";
    std::string name_salt = "bqz_tkd8plmn%~+~5!";
    std::string assertion_page = "https://www.example.com/web_apps/assertion_tool/index.html";
};

// The settings in force for this process.
Settings& settings();

// Reads "key=value" lines (keys archive_password, name_salt, assertion_page;
// "#" starts a comment line); the value is the rest of the line as written.
// A bad line is reported as a warning and changes nothing; a file that is no
// text (a NUL byte, more bad lines than a settings file has, or past the
// bounds of a text file: a device, say), a folder or a pipe is one error and
// changes nothing.
void load_settings_file(const std::string& path, Settings& into);

// Path of the settings file beside the running executable ("elfscope.ini").
std::string default_settings_path();

}  // namespace elfscope
