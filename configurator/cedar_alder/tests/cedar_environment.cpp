// The Cedar tests build chips through the factory.
#include <gtest/gtest.h>

#include "cedar_family.h"

namespace {
struct CedarFamilyEnvironment : ::testing::Environment {
    void SetUp() override { register_cedar_family(); }
};
const ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new CedarFamilyEnvironment);
}  // namespace
