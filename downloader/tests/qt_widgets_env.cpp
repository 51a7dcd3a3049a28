// A QApplication for the whole test program (offscreen platform).
#include <QApplication>

#include "qt_env.h"

namespace {
class WidgetsEnvironment : public QtEnvironment<QApplication> {
public:
  using QtEnvironment::QtEnvironment;
  void SetUp() override {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QtEnvironment::SetUp();
  }
};

[[maybe_unused]] testing::Environment* const g_env =
    testing::AddGlobalTestEnvironment(new WidgetsEnvironment("flashgate_ui_test"));
}  // namespace
