// The design file and its code file, saved as a pair. A window session
// never writes over either file when another program (a second window on
// the design, a -gen run, an editor) changed one of them since this window
// read it or last saved it: it keeps both versions, the other program's
// where they are and this window's beside them, and says so. A window whose
// design is still the one it read or last saved has no version of its own:
// it leaves the files as they are and says so.
#pragma once

#include <string>

// What the two files hold now: what the program read at start (the design
// as read_design_text gave it, or nothing for a new design). Only a window
// session watches for other programs' saves.
void note_files_as_read(const std::string* design, bool watch);

// Which of the files were written where they belong (or were left to
// another program's save, this window having nothing of its own).
struct PairSaved {
    bool design = false;
    bool code = false;
};

// Saves the design text (in place when `inPlace`, else only beside the
// files when another program changed them) and the code text (null: none,
// the code file is left alone). What could not be written where it belongs
// (and why) is appended to the program's write errors; files left to
// another program's save, to its save notes.
PairSaved save_design_and_code(const std::string& design, bool inPlace, const std::string* code);

// What a pair save ended between its two renames (the code file's, then
// the design file's) left: the design's new file beside it, while the new
// code file of the same save took its name. At start, the message that
// names the newer file; empty when there is none.
std::string cut_pair_notice();

// Where a window's version of a file goes when another program changed the
// files: "d.ini" -> "d.window-PID.ini", "setup_soc.cgen" ->
// "setup_soc.window-PID.cgen", and when such a file exists already (turn 2
// on) "d.window-PID-2.ini" and so on; a name that would be longer than a
// folder takes is cut before the mark.
std::string beside_name(const std::string& path, int pid, int turn = 1);
