/*
 * Defines the model table: each model's name, each model's series, and each series' family.
 * family_of_model maps a model index to its family through its series.
 */
#include "chip_models.h"

const char* const model_names[kModelCount] = {"AlderK", "AlderL", "AlderM", "AlderN", "AlderP",
                                              "AlderQ", "BirchK", "BirchL", "BirchM", "BirchN",
                                              "BirchP", "CedarL", "CedarM", "CedarN", "CedarK"};
const char* const family_names[3] = {"Alder", "Birch", "Cedar"};
const int model_series[kModelCount] = {0, 0, 0, 0, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3};
const int series_family[4] = {0, 0, 1, 2};

int family_of_model(int modelIndex)
{
    if (modelIndex < 0 || modelIndex >= kModelCount) return -1;
    // The mapping goes through two tables. For example, model 11 (CedarL) has series 3, and
    // series_family[3] is 2 (Cedar). Models 0 to 5 are in series 0 and 1, which both map to family
    // 0.
    return series_family[model_series[modelIndex]];
}
