// The Birch tests build chips through the factory.
#include <gtest/gtest.h>

#include "birch_family.h"

namespace {
struct BirchFamilyEnvironment : ::testing::Environment {
    void SetUp() override { register_birch_family(); }
};
const ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new BirchFamilyEnvironment);
}  // namespace
