// The fifteen chip models, their series (command-line family keys) and
// their families.
#pragma once

constexpr int kModelCount = 15;

enum ChipFamily { kFamilyAlder = 0, kFamilyBirch = 1, kFamilyCedar = 2 };

extern const char* const model_names[kModelCount];
extern const char* const family_names[3];
extern const int model_series[kModelCount];
extern const int series_family[4];

// Family of a model index; -1 outside 0 to 14.
int family_of_model(int modelIndex);
