// The Alder tests build chips through the factory.
#include <gtest/gtest.h>

#include "alder_family.h"

namespace {
struct AlderFamilyEnvironment : ::testing::Environment {
    void SetUp() override { register_alder_family(); }
};
const ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new AlderFamilyEnvironment);
}  // namespace
