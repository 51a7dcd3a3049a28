// The captures the side-by-side oracle reads: option sets, the cells of the
// sweep and the seeded capture of every (option set, cell, index).
//
// Sound cells: every option set, at a per-sample SNR of 0 to 40 dB, with 4,
// 8 or 16 snapshots, clean or with one imperfection of real radios (a
// drifting transmitter, oscillator phase noise, IQ imbalance, clipping at
// 1.5 times full scale, one weak antenna, multipath, a second transmitter).
// Damaged cells: a part the estimate reads replaced by something without the
// tone (capture_model.h). Far cells: the cases the engine has been seen to
// read "ok" far off: every antenna slot's tone 30 kHz from the reference
// period's, a tone only 60 kHz or 80 to 100 kHz from the carrier, and
// clipping at four times full scale; checks that tell such reads may refuse them, so only rule 2 of
// capture_rules.h holds there. Channel cells: CTE, ACTE, EXT reports and
// aox_process calls whose channel index names no frequency.
//
// Every capture is a function of its key alone (the option set's name, the
// cell's key and the index), so a sample of the sweep reads the same
// captures as the whole of it.
#ifndef ANGLELIB_TESTS_CAPTURE_PLAN_H
#define ANGLELIB_TESTS_CAPTURE_PLAN_H

#include <string>
#include <vector>

#include "capture_model.h"

namespace CapturePlan {

struct OptionSet {
    std::string name;
    std::string array;
    std::vector<std::string> words;
    double azimuth_offset_deg = 0;  // the engine's azimuth offset under these words
    bool one_dimension = false;     // reads one angle: the angle from the array's x axis
};

// In the order a run must parse them: the algorithm words are library-wide
// and kept across parses, so the sets without one come first, then those
// with "-alg3", then those with "-alg2".
const std::vector<OptionSet>& OptionSets();

enum class Group { Sound, Damaged, Far, Channel };
const char* Name(Group g);

struct Cell {
    Group group = Group::Sound;
    std::string key;  // unique within an option set, without blanks
    // Sound and far cells:
    double snr_db = 20;
    int snapshots = 4;
    std::string imperfection = "clean";
    // Damaged cells:
    CaptureModel::Form form = CaptureModel::Form::None;
    CaptureModel::Part part = CaptureModel::Part::Reference;
    int count = 0;  // captures in the cell
};

// The cells every option set reads, in a fixed order, and whether a set
// reads a cell: noise alone on one antenna only on arrays of four antennas
// or more (with two, the samples cannot tell which antenna is the weak one).
const std::vector<Cell>& Cells();
bool Applies(const OptionSet& set, const Cell& cell);

// One capture of a cell, with its truth.
struct Drawn {
    CaptureModel::Setup setup;
    // Directions the capture may be read as (degrees, as the engine reports
    // them under the set's offset): the transmitter, and a second one where
    // it transmits too.
    std::vector<std::pair<double, double>> truths;
};
Drawn Draw(const OptionSet& set, const Cell& cell, int index);

// Angle in degrees between a read direction and a true one: the arc between
// them, or for a one-dimensional read the difference of the angles from the
// array's x axis (the only angle it measures). Azimuths in degrees as the
// engine reports them.
double Error(const OptionSet& set, double az, double el, double true_az, double true_el);
// The smallest error against any of the truths.
double Error(const OptionSet& set, const Drawn& d, double az, double el);

}  // namespace CapturePlan

#endif
