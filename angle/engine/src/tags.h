// Tracked tags: filtered direction and distance per device address.
#ifndef ANGLELIB_TAGS_H
#define ANGLELIB_TAGS_H

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "kalman.h"

struct TagRecord {
    unsigned colour = 0;  // 24-bit display colour
    double last_seen = 0; // aox_now time
    std::unique_ptr<KalmanFilter1DArg> azimuth;
    std::unique_ptr<KalmanFilter1DArg> elevation;
    std::unique_ptr<KalmanFilter1D> distance;
    double power = 0;     // dB: reference power minus RSSI
};

struct direction_result {
    double azimuth;
    double elevation;
    double distance;
    float power;
    unsigned colour;
    double last_seen;
};

using TagMap = std::map<std::string, TagRecord>;

// djb2 hash of the address text, masked to 24 bits.
unsigned tag_colour(const char* address);

// Creates the tag, or resets its filters to the new values.
void update_tag(TagMap& tags, double time, const char* address, double azimuth, double elevation,
                double power_db);
void foreach_tag(const TagMap& tags, const std::function<void(const char*, const direction_result&)>& fn);

#endif
