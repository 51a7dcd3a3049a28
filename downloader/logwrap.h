// Breaking the log's lines to the width the log shows.
#pragma once

#include <QFontMetrics>
#include <QStringList>

// The lines a log entry shows in `width` pixels: each line of its text as it
// is where it fits; a wider one is broken after its last blank that fits,
// or inside a word that alone is wider than the line. The lines a break
// makes start with `indent` blanks (past the time in front of the entry).
// A line that cannot even hold the indent and one more character is left
// whole.
QStringList WrapLogLines(const QString& text, const QFontMetrics& metrics, int width, int indent);
