// Runs the plan's captures through the engine (see capture_sweep.h).
#include "capture_sweep.h"

#include <algorithm>
#include <stdexcept>

namespace CaptureSweep {

namespace {

uint64_t Scramble(const std::string& text, int index)
{
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    h ^= (uint64_t)index * 0x9e3779b97f4a7c15ull;
    h = (h ^ (h >> 31)) * 0xbf58476d1ce4e5b9ull;
    return h ^ (h >> 29);
}

}  // namespace

Selection Sample()
{
    Selection s;
    s.one_in[(int)CapturePlan::Group::Sound] = 1000;
    s.one_in[(int)CapturePlan::Group::Damaged] = 50;
    s.one_in[(int)CapturePlan::Group::Far] = 100;
    s.one_in[(int)CapturePlan::Group::Channel] = 8;
    return s;
}

bool Selected(const Selection& s, const CapturePlan::OptionSet& set, const CapturePlan::Cell& cell,
              size_t cell_place, int index)
{
    if (!s.groups.empty() && std::find(s.groups.begin(), s.groups.end(), cell.group) == s.groups.end())
        return false;
    if (!CapturePlan::Applies(set, cell))
        return false;
    if (s.shards > 1 && (int)(cell_place % (size_t)s.shards) != s.shard)
        return false;
    const int one_in = s.one_in[(int)cell.group];
    return one_in <= 1 || Scramble(set.name + "|" + cell.key, index) % (uint64_t)one_in == 0;
}

void Run(const EngineBinding::Library& library, const Selection& s, const Visit& visit)
{
    struct Pending {
        const CapturePlan::Cell* cell;
        int index;
        CapturePlan::Drawn drawn;
        double carrier;
        EngineBinding::Reading reading;
    };
    for (const CapturePlan::OptionSet& set : CapturePlan::OptionSets()) {
        const std::vector<CapturePlan::Cell>& cells = CapturePlan::Cells();
        // Parsed even when none of the set's captures is selected: the
        // algorithm words it holds stay for the sets after it.
        EngineBinding::Engine engine(library, set.words);
        if (!engine.Ready())
            throw std::runtime_error("the words of \"" + set.name + "\" give no context");
        std::vector<Pending> pending;
        for (size_t place = 0; place < cells.size(); ++place) {
            const CapturePlan::Cell& cell = cells[place];
            for (int index = 0; index < cell.count; ++index) {
                if (!Selected(s, set, cell, place, index))
                    continue;
                CapturePlan::Drawn d = CapturePlan::Draw(set, cell, index);
                const double carrier = CaptureModel::ChannelHz(d.setup.layout, d.setup.channel);
                pending.push_back({&cell, index, std::move(d), carrier, {}});
            }
        }
        // Read in the order of the carrier (the engine may keep what it
        // prepares for one; a reading depends on its capture alone), then
        // visit in the plan's order.
        std::vector<size_t> order(pending.size());
        for (size_t k = 0; k < order.size(); ++k)
            order[k] = k;
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return pending[a].carrier < pending[b].carrier; });
        for (size_t k : order)
            pending[k].reading = engine.Read(CaptureModel::Make(pending[k].drawn.setup));
        for (const Pending& p : pending)
            visit(set, *p.cell, p.index, p.drawn, p.reading);
    }
}

}  // namespace CaptureSweep
