// Small helpers shared by the Birch peripheral classes: settings records
// saved as one base64 pair, pin uses and links by IO number, and bounded
// copies of fixed-size texts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base64.h"
#include "design_values.h"
#include "peripheral.h"
#include "ui_helpers.h"  // byte_checkbox and section_header

// Appends "key=<base64 of the record>," to a design line.
template <class T>
void save_record(std::string& out, const char* key, const T& record)
{
    append_base64(out, key, &record, (int)sizeof(T));
}

// A record from a design value: the whole record in the base64 the
// program writes, else refused and the record left as it was.
template <class T>
bool load_record(T& record, const std::string& value)
{
    return read_record(value, record);
}

// The common pairs followed by the record as "cfg", and the inverse: "cfg"
// fills the record, any other key goes to the common settings.
template <class T>
std::string save_with_record(CPeripheral& p, const T& record)
{
    std::string s = p.CPeripheral::Save();
    save_record(s, "cfg", record);
    return s;
}
template <class T>
bool load_with_record(CPeripheral& p, T& record, const std::string& key, const std::string& value)
{
    return key == "cfg" ? load_record(record, value) : p.CPeripheral::Load(key, value);
}

// Records a pin use for an IO number when it is 0 or more and the chip has a
// pad for it.
void add_io_use(CPeripheral& p, PinUseMap& uses, int io, const std::string& label, int direction);
// Draws a pin link for an IO number under the same conditions.
void draw_io_link(CPeripheral& p, int io, int direction);

// The text of a fixed-size field that may lack its terminator.
std::string bounded_text(const char* field, size_t size);
// Writes a text into a fixed-size field, cut to size - 1 characters and
// terminated.
void set_bounded_text(char* field, size_t size, const std::string& text);

// The IO pad of a pin list with this IO number, null when there is none.
PinDef* pad_with_io(const std::vector<PinDef*>& pins, int io);

// Status line of a box: a bullet "Activated" with the clock on, else a
// greyed "Clock Gated".
void draw_activation_status(const CPeripheral& p);

