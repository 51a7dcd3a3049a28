#include "logwrap.h"

namespace {

// How many characters from the start of the line fit into the width, as
// the line is drawn (measured whole: the advances of single characters do
// not add up to it).
qsizetype Fitting(const QString& line, const QFontMetrics& metrics, int width) {
  qsizetype low = 0, high = line.size();  // low fits; high + 1 does not
  if (metrics.horizontalAdvance(line) <= width) return high;
  while (low < high) {
    const qsizetype mid = (low + high + 1) / 2;
    if (metrics.horizontalAdvance(line.left(mid)) <= width)
      low = mid;
    else
      high = mid - 1;
  }
  return low;
}

}  // namespace

QStringList WrapLogLines(const QString& text, const QFontMetrics& metrics, int width, int indent) {
  QStringList out;
  const QString pad(indent, ' ');
  for (QString line : text.split('\n')) {
    for (;;) {
      const qsizetype fit = Fitting(line, metrics, width);
      if (fit >= line.size() || fit <= indent) {
        out << line;
        break;
      }
      // A blank that leaves something past the indent on this line.
      const qsizetype blank = line.lastIndexOf(' ', fit);
      const bool atBlank = blank > indent;
      QString head = line.left(atBlank ? blank : fit);
      QString rest = line.mid(atBlank ? blank + 1 : fit);
      while (head.endsWith(' ')) head.chop(1);
      qsizetype skip = 0;
      while (skip < rest.size() && rest[skip] == ' ') ++skip;
      out << head;
      if (skip == rest.size()) break;
      line = pad + rest.mid(skip);
    }
  }
  return out;
}
