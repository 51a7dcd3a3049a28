// One Qt application object of type App for the whole test program.
#pragma once

#include <gtest/gtest.h>

#include <string>

template <class App>
class QtEnvironment : public testing::Environment {
public:
  explicit QtEnvironment(std::string name) : name_(std::move(name)) {}
  void SetUp() override {
    argv_[0] = name_.data();
    app_ = new App(argc_, argv_);
  }
  void TearDown() override { delete app_; }

private:
  std::string name_;
  int argc_ = 1;
  char* argv_[2] = {nullptr, nullptr};
  App* app_ = nullptr;
};
