// Tracked tags.
#include "tags.h"

#include <cmath>
#include <cstdint>

// djb2 (h * 33 + c from 5381); each char is sign-extended through int8_t, so bytes above 127
// subtract. Example: "A" gives 5381 * 33 + 65 = 177638, already inside 24 bits.
unsigned tag_colour(const char* address)
{
    uint32_t h = 5381;
    for (const char* p = address; *p; ++p)
        h = h * 33 + (uint32_t)(int32_t)(int8_t)*p;
    return h & 0xFFFFFF;
}

namespace {
void reset_tag(TagRecord& tag, double time, double azimuth, double elevation, double power_db)
{
    tag.azimuth->Reset(azimuth, time);
    tag.elevation->Reset(elevation, time);
    // The distance filter starts from 10^(power_db / 20), the dB value taken as an amplitude
    // ratio: 20 dB gives 10.
    tag.distance->Reset(std::pow(10.0, power_db / 20.0), time);
    tag.last_seen = time;
    tag.power = power_db;
}
}  // namespace

// A known address has its filters reset to the new values and keeps its colour; an unknown one
// gets a new record.
void update_tag(TagMap& tags, double time, const char* address, double azimuth, double elevation,
                double power_db)
{
    auto it = tags.find(address);
    if (it != tags.end()) {
        reset_tag(it->second, time, azimuth, elevation, power_db);
        return;
    }
    TagRecord tag;
    tag.colour = tag_colour(address);
    tag.azimuth = std::make_unique<KalmanFilter1DArg>();
    tag.elevation = std::make_unique<KalmanFilter1DArg>();
    tag.distance = std::make_unique<KalmanFilter1D>();
    // The three filters must be allocated before reset_tag dereferences them.
    reset_tag(tag, time, azimuth, elevation, power_db);
    tags.emplace(address, std::move(tag));
}

// Calls fn once per tag, in the map's address order, with the filters' current values.
void foreach_tag(const TagMap& tags, const std::function<void(const char*, const direction_result&)>& fn)
{
    for (const auto& [address, tag] : tags) {
        direction_result r{tag.azimuth->Value(), tag.elevation->Value(), tag.distance->Value(),
                           (float)tag.power, tag.colour, tag.last_seen};
        fn(address.c_str(), r);
    }
}
