/*
 * Keeps one chip constructor per model in a table and builds chips from it. Families fill the
 * table for all their models, or registration fills single models. create_chip reads the table, so
 * registration must come before it. When no chip is built, create_chip records the reason in a
 * shared error string that chip_factory_error returns. Both the table and the error string are
 * function-local statics shared by every call.
 */
#include "chip_factory.h"

#include "chip.h"
#include "chip_models.h"
#include "text_util.h"

const int model_package_codes[15] = {1, 2, 6, 1, 1, 2, 1, 1, 3, 3, 5, 0, 1, 4, 0};

static ChipConstructor& slot(int modelIndex)
{
    static ChipConstructor table[kModelCount];
    return table[modelIndex];
}

static std::string& last_error()
{
    static std::string error;
    return error;
}

void register_chip_model(int modelIndex, ChipConstructor ctor)
{
    // An index outside the model table is ignored without any error.
    if (modelIndex >= 0 && modelIndex < kModelCount) slot(modelIndex) = std::move(ctor);
}

void register_chip_family(int family, ChipConstructor ctor)
{
    // The constructor is copied into each matching slot. For example, family 1 (Birch) fills
    // models 6 to 10, whose series is 2, because series_family[2] is 1.
    for (int m = 0; m < kModelCount; m++)
        if (family_of_model(m) == family) slot(m) = ctor;
}

void clear_chip_registrations()
{
    for (int m = 0; m < kModelCount; m++) slot(m) = nullptr;
}

const std::string& chip_factory_error() { return last_error(); }

std::unique_ptr<CChip> create_chip(int modelIndex)
{
    // Cleared first so that a success leaves the error empty, as chip_factory_error promises.
    last_error().clear();
    if (modelIndex < 0 || modelIndex >= kModelCount) {
        last_error() = str_format("no chip model has the index %d", modelIndex);
        return nullptr;
    }
    if (!slot(modelIndex)) {
        last_error() = str_format("the %s family (model %s) is not part of this program",
                                  family_names[family_of_model(modelIndex)], model_names[modelIndex]);
        return nullptr;
    }
    // A registered constructor may still return null, and that case is reported separately below.
    std::unique_ptr<CChip> chip = slot(modelIndex)(modelIndex);
    if (!chip) {
        last_error() = str_format("model %s could not be built", model_names[modelIndex]);
        return nullptr;
    }
    // Callers always get the chip in its ResetAll state, never as the constructor left it.
    chip->ResetAll();
    return chip;
}
