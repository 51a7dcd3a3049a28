// The names the script editor registers for scripts, and their host side:
// the type TBytes and the routines Print, Format and GetBinary.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <functional>
#include <string>
#include <vector>

namespace pascal {
class TCompiler;
}

// The routine declarations, as scripts see them.
const std::vector<std::string>& ScriptMethodDeclarations();

// Registers TBytes ("array of Byte") and the routines; `methodFailed` is
// called once for every routine declaration that does not register.
void RegisterScriptNames(pascal::TCompiler& compiler, const std::function<void()>& methodFailed,
                         const std::vector<std::string>& methods = ScriptMethodDeclarations());

// Format's host side: "%[index:][-][width][.precision]type" with the types
// d u x e f g n s and "%%"; the width and precision may be "*". Throws
// std::runtime_error when the format does not fit its arguments.
QString FormatScriptText(const QString& format, const QVariantList& args);

// GetBinary's host side: a copy of the program-wide byte array. Nothing
// fills it in this program, so scripts get an empty array.
QByteArray ScriptGetBinary();
