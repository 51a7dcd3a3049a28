// Reads files: what one build of the engine made of every capture of the
// plan (capture_plan.h), kept to compare builds side by side.
//
// One line per option set and cell: the set's name, a tab, the cell's key, a
// tab, then one token per capture in index order, separated by blanks: the
// result code, or for result 0 the azimuth and the elevation in tenths of a
// degree ("2", "1234,-56"). The engine reads directions off a grid of 2
// degrees, so tenths keep every read apart from its neighbours.
#ifndef ANGLELIB_TESTS_CAPTURE_READS_H
#define ANGLELIB_TESTS_CAPTURE_READS_H

#include <map>
#include <string>
#include <vector>

#include "engine_binding.h"

namespace CaptureReads {

using EngineBinding::Reading;

std::string Token(const Reading& r);
// Throws std::invalid_argument for a token that is neither form.
Reading FromToken(const std::string& token);

// Key of a line: the set's name, a tab, the cell's key.
std::string Key(const std::string& set, const std::string& cell);

using Table = std::map<std::string, std::vector<Reading>>;
// Throws std::runtime_error when the file cannot be read or holds a bad line.
Table Load(const std::string& path);
// The lines of the table in the plan's order (lines of no planned cell last).
void Save(const std::string& path, const Table& table);

// The reading of one capture, or one with rc -1 when the table lacks it.
Reading Find(const Table& table, const std::string& key, int index);

}  // namespace CaptureReads

#endif
