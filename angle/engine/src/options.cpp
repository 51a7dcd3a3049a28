// Engine option words and the choice of array and estimator.
#include "options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "antenna_array.h"
#include "context.h"
#include "spectrum/factory.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct ArrayName {
    const char* name;
    ArrayKind kind;
    bool one_dimension;
};

const ArrayName kArrayNames[] = {
    {"2x2", ArrayKind::Grid2x2, false},
    {"3x3", ArrayKind::Grid3x3, false},
    {"4x4", ArrayKind::Grid4x4, false},
    {"dp4x4", ArrayKind::DualPol4x4, false},
    {"dp3x3", ArrayKind::DualPol3x3, false},
    {"o3x3", ArrayKind::Open3x3, false},
    {"lantong_v1", ArrayKind::LantongV1, false},
    {"1x4", ArrayKind::Row1x4, true},
    {"1x3", ArrayKind::Row1x3, true},
    {"1100", ArrayKind::Pair1100, true},
    {"1010", ArrayKind::Pair1010, true},
    {"1001", ArrayKind::Pair1001, true},
};

bool is_word(const char* w, const char* name)
{
    return std::strcmp(w, name) == 0;
}

// A whole word that is a decimal integer.
bool read_integer(const char* w, long& value)
{
    char* end = nullptr;
    value = std::strtol(w, &end, 10);
    return end != w && *end == '\0';
}

}  // namespace

int parse_options(Context* ctx, int argc, char** argv)
{
    LibraryState& lib = library();
    ctx->array_kind = ArrayKind::Grid4x4;
    int dimension = 2;
    double scan_end = 2 * kPi - ctx->step;
    double threshold = -1;
    bool threshold2_seen = false, no_qa2 = false, qa2range_seen = false, offset_seen = false;
    double threshold2 = 0;
    float qa_first = 0, qa_second = 0;
    long dbg_antennas = 2;

    for (int i = 0; i < argc; ++i) {
        const char* w = argv[i];
        if (!w)
            continue;
        const char* arg = (i + 1 < argc && argv[i + 1]) ? argv[i + 1] : nullptr;
        if (is_word(w, "-plot")) {
            lib.show_plot = true;
        } else if (is_word(w, "-iq")) {
            lib.show_iq = true;
        } else if (is_word(w, "-dump")) {
            lib.show_dump = true;
        } else if (is_word(w, "-no_qa2")) {
            no_qa2 = true;
        } else if (is_word(w, "-alg2")) {
            lib.algorithm = "alg2";
        } else if (is_word(w, "-alg3")) {
            lib.algorithm = "alg3";
        } else if (is_word(w, "-no_filter")) {
            ctx->use_filter = false;
        } else if (is_word(w, "-no_pp")) {
            ctx->post_processing = false;
        } else if (!arg) {
            continue;  // a word that takes an argument does nothing at the end
        } else if (is_word(w, "-id")) {
            ++i;
            if (std::strlen(arg) < sizeof ctx->address_filter)
                std::strcpy(ctx->address_filter, arg);
        } else if (is_word(w, "-p")) {
            ++i;
            lib.port = arg;
        } else if (is_word(w, "-threshold")) {
            ++i;
            threshold = std::strtod(arg, nullptr);
        } else if (is_word(w, "-threshold2")) {
            ++i;
            threshold2 = std::strtod(arg, nullptr);
            threshold2_seen = true;
        } else if (is_word(w, "-qa2range")) {
            ++i;
            if (std::sscanf(arg, "%f,%f", &qa_first, &qa_second) == 2)
                qa2range_seen = true;
        } else if (is_word(w, "-offset")) {
            ++i;
            ctx->azimuth_offset = (float)std::strtod(arg, nullptr);
            offset_seen = true;
        } else if (is_word(w, "-ref_power")) {
            ++i;
            ctx->ref_power = (float)std::strtod(arg, nullptr);
        } else if (is_word(w, "-step")) {
            ++i;
            // A step that is not a positive number would make an endless grid.
            const double step = std::strtod(arg, nullptr);
            if (std::isfinite(step) && step > 0)
                ctx->step = (float)step;
        } else if (is_word(w, "-dim")) {
            ++i;
            dimension = std::strtol(arg, nullptr, 10) == 1 ? 1 : 2;
        } else if (is_word(w, "-array")) {
            ++i;
            bool one_dimension = true;
            bool known = false;
            for (const auto& a : kArrayNames) {
                if (is_word(arg, a.name)) {
                    ctx->array_kind = a.kind;
                    one_dimension = a.one_dimension;
                    known = true;
                }
            }
            if (!known && std::strncmp(arg, "dbg", 3) == 0) {
                // "dbg7" or "dbg" followed by the word "7"; no number: 2.
                long n = 2;
                if (arg[3] != '\0') {
                    read_integer(arg + 3, n);
                } else if (i + 1 < argc && argv[i + 1] && read_integer(argv[i + 1], n)) {
                    ++i;
                }
                ctx->array_kind = ArrayKind::Debug;
                dbg_antennas = n;
            }
            if (one_dimension) {
                dimension = 1;
                scan_end = kPi - ctx->step;
            }
        }
    }

    ctx->array = array_for_kind(ctx->array_kind);
    if (ctx->array_kind == ArrayKind::Debug)
        static_cast<DbgArray*>(ctx->array)->SetAntennaCount((int)std::max(-1L, std::min(dbg_antennas, 100000L)));

    Spectrum::EstimatorChoice choice;
    choice.dimension = dimension;
    choice.algorithm = lib.algorithm;
    choice.array_kind = ctx->array_kind;
    choice.step = ctx->step;
    choice.scan_end = scan_end;
    if (auto estimator = Spectrum::make_estimator(choice))
        ctx->estimator = std::move(estimator);

    if (Spectrum::AngleSpectrum* e = ctx->estimator.get()) {
        if (threshold > 1 && e->IsTwoDimensional())
            e->threshold = threshold;
        if (threshold2_seen)
            e->threshold2 = threshold2;
        if (no_qa2)
            e->threshold2 = -1;
        if (qa2range_seen)
            e->SetQuality2Range(qa_first, qa_second);
    }

    if (!offset_seen &&
        (ctx->array_kind == ArrayKind::DualPol4x4 || ctx->array_kind == ArrayKind::DualPol3x3))
        ctx->azimuth_offset = (float)(3 * kPi / 4);

    return ctx->estimator ? AOX_OK : AOX_ALGORITHM_ERROR;
}
