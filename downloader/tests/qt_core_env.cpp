// A QCoreApplication for the whole test program.
#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {
class QtEnvironment : public testing::Environment {
public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "flashgate_test";
    static char* argv[] = {name, nullptr};
    app_ = new QCoreApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

private:
  QCoreApplication* app_ = nullptr;
};

[[maybe_unused]] testing::Environment* const g_env = testing::AddGlobalTestEnvironment(new QtEnvironment);
}  // namespace
