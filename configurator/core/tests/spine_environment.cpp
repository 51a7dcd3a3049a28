// The spine tests run on the test family.
#include <gtest/gtest.h>

#include "test_family.h"

namespace {
struct TestFamilyEnvironment : ::testing::Environment {
    void SetUp() override { TestFamily::register_test_family(); }
};
const ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new TestFamilyEnvironment);
}  // namespace
