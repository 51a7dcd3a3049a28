// Engine option words and the choice of array and estimator.
#include "options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "antenna_array.h"
#include "context.h"
#include "spectrum/factory.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct ArrayName {
    const char* name;
    ArrayKind kind;
    bool one_dimension;
    bool geometry;  // false: the engine knows the name but has no antenna positions for it
};

const ArrayName kArrayNames[] = {
    {"2x2", ArrayKind::Grid2x2, false, true},          {"3x3", ArrayKind::Grid3x3, false, true},
    {"4x4", ArrayKind::Grid4x4, false, true},          {"dp4x4", ArrayKind::DualPol4x4, false, true},
    {"dp3x3", ArrayKind::DualPol3x3, false, false},    {"o3x3", ArrayKind::Open3x3, false, true},
    {"lantong_v1", ArrayKind::LantongV1, false, true}, {"1x4", ArrayKind::Row1x4, true, true},
    {"1x3", ArrayKind::Row1x3, true, false},           {"1100", ArrayKind::Pair1100, true, true},
    {"1010", ArrayKind::Pair1010, true, true},         {"1001", ArrayKind::Pair1001, true, true},
};

// What a number option means, and the values in which it means anything.
struct NumberOption {
    const char* word;
    double low, high;  // inclusive, except a low end that is itself refused
    bool low_refused;
    bool single;  // stored in single precision: tested as stored
    const char* meaning;
};

// An offset of more than a turn either way names no other direction.
const NumberOption kOffset = {.word = "-offset",
                              .low = -2 * kPi,
                              .high = 2 * kPi,
                              .low_refused = false,
                              .single = true,
                              .meaning = "an azimuth offset in radians, from -6.283185 to 6.283185"};
// From far below any receiver's noise floor to far above any transmitter
// (100 dBm is 10 MW).
const NumberOption kRefPower = {.word = "-ref_power",
                                .low = -200,
                                .high = 100,
                                .low_refused = false,
                                .single = true,
                                .meaning = "a power at 1 m in dBm, from -200 to 100"};
// A step is a number above 0; no scan can use one above a quarter turn.
// Whether the scan the words choose can use it is known once all of them
// are read (check_step). Tested as given: a step too small for single
// precision is above 0 all the same (and far too fine for any scan).
const NumberOption kStep = {.word = "-step",
                            .low = 0,
                            .high = kPi / 2,
                            .low_refused = true,
                            .single = false,
                            .meaning = "a grid step in radians"};
const NumberOption kThreshold = {"-threshold", -HUGE_VAL, HUGE_VAL, false, false, "a finite number"};
const NumberOption kThreshold2 = {"-threshold2", -HUGE_VAL, HUGE_VAL, false, false, "a finite number"};
// Half-widths of the window around the peak, in degrees: from none to the
// whole circle.
constexpr float kMaxHalfWidth = 360;
// The address filter holds at most this many characters and its zero.
constexpr size_t kMaxAddressFilter = sizeof Context::address_filter - 1;

// Words that take the next word as their value.
const char* const kValueWords[] = {"-id",     "-p",         "-threshold", "-threshold2", "-qa2range",
                                   "-offset", "-ref_power", "-step",      "-dim",        "-array"};

bool is_word(const char* w, const char* name)
{
    return std::strcmp(w, name) == 0;
}

bool takes_value(const char* w)
{
    return std::any_of(std::begin(kValueWords), std::end(kValueWords),
                       [w](const char* v) { return is_word(w, v); });
}

// A whole word that is a decimal integer; `value` is left alone otherwise.
bool read_integer(const char* w, long& value)
{
    char* end = nullptr;
    const long read = std::strtol(w, &end, 10);
    if (end == w || *end != '\0')
        return false;
    value = read;
    return true;
}

// Only white space from `rest` to the end of the word.
bool only_space(const char* rest)
{
    while (std::isspace((unsigned char)*rest))
        ++rest;
    return *rest == '\0';
}

void refuse(const char* format, ...) __attribute__((format(printf, 1, 2)));
void refuse(const char* format, ...)
{
    std::fputs("Anglelib: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

// The value word of a number option: a whole number within the option's
// range (white space around it allowed) as the option stores it.
bool parse_number(const NumberOption& option, const char* word, double& value)
{
    char* end = nullptr;
    const double read = std::strtod(word, &end);
    const auto stored = [&option](double v) { return option.single ? (double)(float)v : v; };
    value = stored(read);
    const double low = stored(option.low), high = stored(option.high);
    const bool number = end != word && only_space(end) && std::isfinite(value);
    const bool in_range = value <= high && (option.low_refused ? value > low : value >= low);
    return number && in_range;
}

// Whether the word, read whole as a number, lies above 0 but below the least
// number a double holds (the C library reads it as 0 and says it is out of
// range).
bool below_least_double(const char* word)
{
    char* end = nullptr;
    errno = 0;
    const double read = std::strtod(word, &end);
    return end != word && only_space(end) && errno == ERANGE && read == 0 && !std::signbit(read);
}

// parse_number, else a message naming the option and false.
bool read_number(const NumberOption& option, const char* word, double& value)
{
    if (parse_number(option, word, value))
        return true;
    refuse("%s %s: the value must be %s", option.word, word, option.meaning);
    return false;
}

// The value word of "-qa2range": two half-widths "A,B" (white space before
// each number and at the end allowed), or one number, which changes nothing.
bool read_half_widths(const char* word, std::optional<std::pair<float, float>>& widths)
{
    const auto usable = [](float v) { return std::isfinite(v) && v >= 0 && v <= kMaxHalfWidth; };
    char* end = nullptr;
    const float first = std::strtof(word, &end);
    bool whole = end != word && usable(first);
    if (whole && *end == ',') {
        const char* second_word = end + 1;
        const float second = std::strtof(second_word, &end);
        whole = end != second_word && usable(second) && only_space(end);
        if (whole)
            widths = std::make_pair(first, second);
    } else {
        whole = whole && only_space(end);
    }
    if (!whole)
        refuse("-qa2range %s: the value must be two half-widths in degrees from 0 to 360, as 15,10", word);
    return whole;
}

// Names of the arrays the engine can use, for messages.
std::string known_array_names()
{
    std::string names;
    for (const auto& a : kArrayNames) {
        if (a.geometry) {
            names += a.name;
            names += ", ";
        }
    }
    return names + "or dbg and a number of antennas";
}

// Everything the words ask for; nothing is changed until all of it is known
// to be usable.
struct Request {
    const char* port = nullptr;
    bool port_seen = false;
    bool show_plot = false, show_iq = false, show_dump = false;
    std::string algorithm;  // empty: the library's stays

    std::optional<std::string> address_filter;
    bool no_filter = false, no_pp = false;
    std::optional<float> offset, ref_power;
    float step = 0;
    // The step of the scan: `step`, or the value given where single
    // precision holds no number that small (`step` is then 0).
    double scan_step = 0;
    const char* step_word = "";      // the last usable "-step" value
    const char* bad_step = nullptr;  // the first "-step" value that is no step
    bool bad_step_below_double = false;  // it is above 0, but below the least double
    ArrayKind array_kind = ArrayKind::Grid4x4;
    const char* array_name = "4x4";
    bool array_geometry = true;
    long dbg_antennas = 2;
    int dimension = 2;
    double scan_end = 0;
    bool scan_end_follows_step = false;  // scan_end is pi less the last step

    double threshold = -1;
    std::optional<double> threshold2;
    bool no_qa2 = false;
    std::optional<std::pair<float, float>> qa2range;
};

// Reads the words in order; false after a refused value.
bool read_words(Request& r, int argc, char** argv)
{
    for (int i = 0; i < argc; ++i) {
        const char* w = argv[i];
        if (!w)
            continue;
        const char* arg = (i + 1 < argc && argv[i + 1]) ? argv[i + 1] : nullptr;
        double value = 0;
        if (is_word(w, "-plot")) {
            r.show_plot = true;
        } else if (is_word(w, "-iq")) {
            r.show_iq = true;
        } else if (is_word(w, "-dump")) {
            r.show_dump = true;
        } else if (is_word(w, "-no_qa2")) {
            r.no_qa2 = true;
        } else if (is_word(w, "-alg2")) {
            r.algorithm = "alg2";
        } else if (is_word(w, "-alg3")) {
            r.algorithm = "alg3";
        } else if (is_word(w, "-no_filter")) {
            r.no_filter = true;
        } else if (is_word(w, "-no_pp")) {
            r.no_pp = true;
        } else if (!takes_value(w)) {
            continue;  // a word the engine does not know
        } else if (!arg) {
            refuse("%s: no value follows the option", w);
            return false;
        } else if (is_word(w, "-id")) {
            ++i;
            if (std::strlen(arg) > kMaxAddressFilter) {
                refuse("-id %s: the value must be an address prefix of at most %zu characters", arg,
                       kMaxAddressFilter);
                return false;
            }
            r.address_filter = arg;
        } else if (is_word(w, "-p")) {
            ++i;
            r.port = arg;
            r.port_seen = true;
        } else if (is_word(w, "-threshold")) {
            ++i;
            if (!read_number(kThreshold, arg, value))
                return false;
            r.threshold = value;
        } else if (is_word(w, "-threshold2")) {
            ++i;
            if (!read_number(kThreshold2, arg, value))
                return false;
            r.threshold2 = value;
        } else if (is_word(w, "-qa2range")) {
            ++i;
            if (!read_half_widths(arg, r.qa2range))
                return false;
        } else if (is_word(w, "-offset")) {
            ++i;
            if (!read_number(kOffset, arg, value))
                return false;
            r.offset = (float)value;
        } else if (is_word(w, "-ref_power")) {
            ++i;
            if (!read_number(kRefPower, arg, value))
                return false;
            r.ref_power = (float)value;
        } else if (is_word(w, "-step")) {
            ++i;
            r.scan_end_follows_step = false;
            if (parse_number(kStep, arg, value)) {
                r.step = (float)value;
                r.scan_step = r.step != 0 ? r.step : value;
                r.step_word = arg;
            } else if (!r.bad_step) {
                r.bad_step = arg;
                r.bad_step_below_double = below_least_double(arg);
            }
        } else if (is_word(w, "-dim")) {
            ++i;
            long n = 0;
            if (!read_integer(arg, n)) {
                refuse("-dim %s: the value must be a whole number: 1 for one dimension, any other for two",
                       arg);
                return false;
            }
            r.dimension = n == 1 ? 1 : 2;
        } else if (is_word(w, "-array")) {
            ++i;
            const ArrayName* known = nullptr;
            for (const auto& a : kArrayNames)
                if (is_word(arg, a.name))
                    known = &a;
            bool one_dimension = true;
            if (known) {
                r.array_kind = known->kind;
                r.array_name = known->name;
                r.array_geometry = known->geometry;
                one_dimension = known->one_dimension;
            } else if (std::strncmp(arg, "dbg", 3) == 0 &&
                       (arg[3] == '\0' || read_integer(arg + 3, r.dbg_antennas))) {
                // "dbg7", or "dbg" and the word "7"; no number: 2.
                if (arg[3] == '\0') {
                    r.dbg_antennas = 2;
                    if (i + 1 < argc && argv[i + 1] && read_integer(argv[i + 1], r.dbg_antennas))
                        ++i;
                }
                r.array_kind = ArrayKind::Debug;
                r.array_name = "dbg";
                r.array_geometry = true;
            } else {
                refuse("-array %s: the value must be an array name: %s", arg, known_array_names().c_str());
                return false;
            }
            if (one_dimension) {
                r.dimension = 1;
                r.scan_end = kPi - r.step;
                r.scan_end_follows_step = true;
            }
        }
    }
    return true;
}

// The "-step" value of the words, or the step the context keeps when they
// give none, as messages name it.
std::string step_text(const Request& r)
{
    if (*r.step_word)
        return r.step_word;
    char text[32];
    std::snprintf(text, sizeof text, "%g", r.step);
    return text;
}

// A number of directions: whole while a double holds it exactly, else
// rounded to three digits.
std::string count_text(long double count)
{
    char text[40];
    if (count < 0x1p53L)
        std::snprintf(text, sizeof text, "%.0Lf", count);
    else
        std::snprintf(text, sizeof text, "about %.3Lg", count);
    return text;
}

// The first "-step" value that is no step, or a step too coarse for the
// scan of `choice` to locate a source, is refused naming the largest step
// that works for that scan.
bool check_step(const Request& r, const Spectrum::EstimatorChoice& choice)
{
    const double largest = Spectrum::largest_usable_step(choice);
    if (!r.bad_step && (float)r.step <= (float)largest)
        return true;
    if (r.bad_step_below_double) {
        refuse(
            "-step %s: the value is above 0 but below the least number a double holds (%g): its grid is "
            "finer than the %.0f directions the engine scans",
            r.bad_step, std::numeric_limits<double>::denorm_min(), Spectrum::kMaxGridPoints);
        return false;
    }
    refuse(
        "-step %s: the value must be a grid step in radians, above 0 and at most %.6f (a coarser grid cannot "
        "locate a source)",
        r.bad_step ? r.bad_step : step_text(r).c_str(), std::floor(largest * 1e6) / 1e6);
    return false;
}

// True when some switching pattern of the array visits every antenna the
// estimator needs.
bool array_serves(const AntennaArray& array, const Spectrum::AngleSpectrum& estimator)
{
    const int needed = estimator.RequiredAntennas();
    return std::any_of(array.patterns.begin(), array.patterns.end(), [needed](const std::vector<uint8_t>& p) {
        for (int id = 0; id < needed; ++id)
            if (std::find(p.begin(), p.end(), id) == p.end())
                return false;
        return true;
    });
}

}  // namespace

int parse_options(Context* ctx, int argc, char** argv)
{
    LibraryState& lib = library();
    Request r;
    r.step = ctx->step;
    r.scan_step = ctx->step;
    r.scan_end = 2 * kPi - ctx->step;
    if (!read_words(r, argc, argv))
        return AOX_ALGORITHM_ERROR;

    // Arrays without a geometry can never process a report.
    if (!r.array_geometry) {
        refuse("-array %s: there is no antenna geometry for this array", r.array_name);
        return AOX_ALGORITHM_ERROR;
    }
    AntennaArray* array = array_for_kind(r.array_kind);

    Spectrum::EstimatorChoice choice;
    choice.dimension = r.dimension;
    choice.algorithm = r.algorithm.empty() ? lib.algorithm : r.algorithm;
    choice.array_kind = r.array_kind;
    choice.step = r.scan_step;
    choice.scan_end = r.scan_end;
    choice.scan_end_follows_step = r.scan_end_follows_step;
    if (!check_step(r, choice))
        return AOX_ALGORITHM_ERROR;
    if (Spectrum::scanned_directions(choice) > Spectrum::kMaxGridPoints) {
        refuse("-step %s: a grid of %s directions is finer than the %.0f the engine scans", step_text(r).c_str(),
               count_text(Spectrum::scanned_directions(choice)).c_str(), Spectrum::kMaxGridPoints);
        return AOX_ALGORITHM_ERROR;
    }
    std::unique_ptr<Spectrum::AngleSpectrum> estimator = Spectrum::make_estimator(choice);
    // Without a new estimator the context keeps its own, if it has one.
    const Spectrum::AngleSpectrum* used = estimator ? estimator.get() : ctx->estimator.get();
    if (!used) {
        refuse("-%s has no estimator for the array %s (it has one for 4x4, 3x3, o3x3 and dp4x4)",
               choice.algorithm.c_str(), r.array_name);
        return AOX_ALGORITHM_ERROR;
    }
    // The debug array ends processing before any estimate.
    if (r.array_kind != ArrayKind::Debug && !array_serves(*array, *used)) {
        refuse("-array %s: the %s estimator needs antennas 0 to %d, which this array does not switch",
               r.array_name, used->Name(), used->RequiredAntennas() - 1);
        return AOX_ALGORITHM_ERROR;
    }

    // Everything is usable: apply it.
    if (r.port_seen)
        lib.port = r.port;
    lib.show_plot = lib.show_plot || r.show_plot;
    lib.show_iq = lib.show_iq || r.show_iq;
    lib.show_dump = lib.show_dump || r.show_dump;
    if (!r.algorithm.empty())
        lib.algorithm = r.algorithm;

    if (r.address_filter)
        std::strcpy(ctx->address_filter, r.address_filter->c_str());
    if (r.no_filter)
        ctx->use_filter = false;
    if (r.no_pp)
        ctx->post_processing = false;
    if (r.ref_power)
        ctx->ref_power = *r.ref_power;
    ctx->step = r.step;
    ctx->array_kind = r.array_kind;
    ctx->array = array;
    if (r.array_kind == ArrayKind::Debug)
        static_cast<DbgArray*>(array)->SetAntennaCount((int)std::max(-1L, std::min(r.dbg_antennas, 100000L)));
    if (estimator)
        ctx->estimator = std::move(estimator);

    Spectrum::AngleSpectrum* e = ctx->estimator.get();
    if (r.threshold > 1 && e->IsTwoDimensional())
        e->threshold = r.threshold;
    if (r.threshold2)
        e->threshold2 = *r.threshold2;
    if (r.no_qa2)
        e->threshold2 = -1;
    if (r.qa2range)
        e->SetQuality2Range(r.qa2range->first, r.qa2range->second);

    if (r.offset)
        ctx->azimuth_offset = *r.offset;
    else if (r.array_kind == ArrayKind::DualPol4x4)
        ctx->azimuth_offset = (float)(3 * kPi / 4);

    return AOX_OK;
}
