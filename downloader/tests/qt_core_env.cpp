// A QCoreApplication for the whole test program.
#include <QCoreApplication>

#include "qt_env.h"

namespace {
[[maybe_unused]] testing::Environment* const g_env =
    testing::AddGlobalTestEnvironment(new QtEnvironment<QCoreApplication>("flashgate_test"));
}  // namespace
