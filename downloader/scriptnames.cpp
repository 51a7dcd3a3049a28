/*
 * Supplies the names scripts see and their host implementations. RegisterScriptNames adds TBytes
 * and then each routine declaration to the compiler, reporting every failed declaration through
 * the callback. FormatScriptText walks the format text, taking QVariant arguments in order unless
 * an index moves the position, and throws std::runtime_error on any mismatch. ScriptGetBinary
 * returns the function-local static byte array.
 */
#include "scriptnames.h"

#include <stdexcept>

#include "compiler.h"

namespace {

// The program-wide byte array behind GetBinary.
QByteArray& ProgramBinary() {
  // A function-local static is created on first call and lives until the program ends.
  static QByteArray bytes;
  return bytes;
}

[[noreturn]] void BadFormat(const QString& format) {
  // Every format fault gives this one message, naming the whole format rather than the failing
  // position.
  throw std::runtime_error(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(format).toStdString());
}

bool IsIntegerArg(const QVariant& v) {
  switch (v.typeId()) {
    // Only these integer variant types count; Bool and Char arguments are not integers here.
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong: return true;
    default: return false;
  }
}

bool IsRealArg(const QVariant& v) { return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float; }

// Inserts thousands separators into the integer part of a number text.
QString Thousands(const QString& number) {
  // The integer part ends at the decimal point, or at the end when there is none.
  int end = int(number.indexOf('.'));
  if (end < 0) end = int(number.size());
  const int start = number.startsWith('-') ? 1 : 0;
  QString out = number;
  // Inserting from the right keeps the earlier positions valid: "-1234567.5" has end 8 and start
  // 1, inserts at 5 and 2, and gives "-1,234,567.5".
  for (int i = end - 3; i > start; i -= 3) out.insert(i, ',');
  return out;
}

// The exponent of a scientific number text with at least three digits:
// "1.5E+03" becomes "1.5E+003".
QString ExponentDigits(const QString& number) {
  const int e = int(number.indexOf('E'));
  // Without an 'E', or with nothing after its sign, the text is returned unchanged.
  if (e < 0 || e + 2 > number.size()) return number;  // inf, nan
  const QString digits = number.mid(e + 2);
  // Pads the exponent digits after the sign to three: "E+123" stays as it is.
  return number.left(e + 2) + QString(qMax(0, 3 - int(digits.size())), '0') + digits;
}

}  // namespace

const std::vector<std::string>& ScriptMethodDeclarations() {
  static const std::vector<std::string> methods = {
      "procedure Print(const Fmt: string; const Args : array of const);",
      "function Format(const Fmt: string; const Args : array of const): string;",
      "function GetBinary: TBytes;",
  };
  return methods;
}

void RegisterScriptNames(pascal::TCompiler& compiler, const std::function<void()>& methodFailed,
                         const std::vector<std::string>& methods) {
  // TBytes is registered before the routines because GetBinary's declaration names it.
  compiler.AddType("TBytes", "array of Byte");
  // A failed declaration does not stop the loop; the rest are still tried.
  for (const std::string& m : methods)
    if (!compiler.AddMethod(m)) methodFailed();
}

QString FormatScriptText(const QString& format, const QVariantList& args) {
  QString out;
  int next = 0;  // the argument the next specifier takes
  for (int i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    // A lone '%' at the end of the format is an error.
    if (++i >= format.size()) BadFormat(format);
    if (format[i] == '%') {
      out += '%';
      continue;
    }
    // [index:][-][width][.precision]type; width and precision may be *.
    auto number = [&](int& value) {
      // '*' takes its value from the next argument, which must be an integer and is consumed
      // before the argument that gets printed.
      if (i < format.size() && format[i] == '*') {
        if (next >= args.size() || !IsIntegerArg(args[next])) BadFormat(format);
        value = args[next++].toInt();
        ++i;
        return true;
      }
      bool any = false;
      value = 0;
      while (i < format.size() && format[i].isDigit()) {
        value = value * 10 + format[i].digitValue();
        // Values above 100000 are rejected, which also keeps value from overflowing.
        if (value > 100000) BadFormat(format);
        ++i;
        any = true;
      }
      return any;
    };
    int width = 0, precision = -1;
    bool left = false;
    bool haveWidth = number(width);
    if (haveWidth && i < format.size() && format[i] == ':') {
      // Digits followed by ':' select an argument, counted from 0: '%1:s %0:s' with ('a', 'b')
      // gives "b a", and later specifiers go on from the chosen index.
      next = width;  // an index, not a width
      ++i;
      haveWidth = false;
    }
    // A '-' flag is only looked for when no width was read, i.e. right after '%' or an index.
    if (!haveWidth) {
      if (i < format.size() && format[i] == '-') {
        left = true;
        ++i;
      }
      number(width);
    }
    if (i < format.size() && format[i] == '.') {
      ++i;
      // A '.' without digits leaves the precision at 0, since number sets its value before
      // reading.
      number(precision);
    }
    // Running out of arguments or of format text after the flags fails.
    if (i >= format.size() || next >= args.size()) BadFormat(format);
    const QVariant& arg = args[next++];
    // The type letter is matched without regard to case.
    const QChar type = format[i].toLower();
    QString text;
    if (type == 'd' || type == 'u' || type == 'x') {
      if (!IsIntegerArg(arg)) BadFormat(format);
      const qlonglong v = arg.toLongLong();
      // Unsigned forms show a 32-bit argument's own 32 bits: -1 is FFFFFFFF.
      const bool wide = arg.typeId() == QMetaType::LongLong || arg.typeId() == QMetaType::ULongLong;
      // A -1 passed as a 64-bit integer shows as FFFFFFFFFFFFFFFF under %x.
      const qulonglong bits = wide ? qulonglong(v) : qulonglong(v) & 0xFFFFFFFFu;
      if (type == 'x') text = QString::number(bits, 16).toUpper();
      else if (type == 'u') text = QString::number(bits);
      else text = QString::number(v);
      const bool negative = text.startsWith('-');
      QString digits = negative ? text.mid(1) : text;
      // Precision pads integers with zeros after the sign: %.4d of -7 gives "-0007".
      if (precision > digits.size()) digits = QString(precision - digits.size(), '0') + digits;
      text = (negative ? QStringLiteral("-") : QString()) + digits;
    } else if (type == 'e' || type == 'f' || type == 'g' || type == 'n') {
      if (!IsRealArg(arg) && !IsIntegerArg(arg)) BadFormat(format);
      const double v = arg.toDouble();
      // %e precision counts significant digits, so one fewer goes after the point: 1500 with %.3e
      // gives "1.50E+03", then "1.50E+003".
      if (type == 'e') text = ExponentDigits(QString::number(v, 'E', precision < 0 ? 14 : qMax(0, precision - 1)));
      else if (type == 'g') text = QString::number(v, 'g', precision < 0 ? 15 : qMax(1, precision));
      else text = QString::number(v, 'f', precision < 0 ? 2 : precision);
      if (type == 'n') text = Thousands(text);
    } else if (type == 's') {
      // %s takes only string or character arguments.
      if (arg.typeId() != QMetaType::QString && arg.typeId() != QMetaType::QChar) BadFormat(format);
      text = arg.toString();
      if (precision >= 0) text = text.left(precision);
    } else {
      BadFormat(format);
    }
    // Width pads with spaces, on the left unless '-' was given; a longer text is never cut.
    if (text.size() < width) text = left ? text.leftJustified(width) : text.rightJustified(width);
    out += text;
  }
  return out;
}

QByteArray ScriptGetBinary() { return ProgramBinary(); }
