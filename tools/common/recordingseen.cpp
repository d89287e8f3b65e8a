/*
 * Remembers which channels, units and strobe values occurred in a recording, so that a request
 * that finds nothing can be explained. Take may be called repeatedly and adds to the sets until
 * Clear; the query methods then return an empty result when there is nothing to complain about.
 * Units are kept for the selected Channel only, so changing it calls for clearing and taking the
 * records again.
 */
#include "recordingseen.h"

#include "strobes.h"

namespace {

// Maps a signed 16-bit value to a set index: -1 becomes 65535. Wider values wrap, 65537 becoming
// 1, so callers with unchecked numbers must compare ranges themselves.
std::size_t Bits16(std::int32_t v)
{
    return static_cast<std::uint16_t>(v);
}

} // namespace

void TRecordingSeen::Clear()
{
    Channels.reset();
    Units.reset();
    Strobes.reset();
}

void TRecordingSeen::Take(std::span<const TimeStampStruct> records)
{
    for (const TimeStampStruct &r : records) {
        if (r.Type == kSpikeRecord) {
            Channels.set(Bits16(r.Channel));
            if (r.Channel == Channel)
                Units.set(Bits16(r.Unit));
        } else if (IsStrobeRecord(r)) {
            Strobes.set(Bits16(r.Unit));
        }
    }
}

std::string TRecordingSeen::NoSpikes(int unit) const
{
    // The cast check stops an out-of-range unit such as 65537 from passing as unit 1; the channel
    // gets the same check below.
    if (Units.test(Bits16(unit)) && static_cast<std::int16_t>(unit) == unit)
        return {};
    const std::string channel = "channel " + std::to_string(Channel);
    if (!Channels.test(Bits16(Channel)) || static_cast<std::int16_t>(Channel) != Channel) {
        if (Channels.none())
            return "no spikes of " + channel + " in the recording, which holds no spikes";
        std::string first, last;
        // Runs in index order, so negative channels come after the positive ones. Spikes on
        // channels 3 and 7 give "3 to 7", whatever lies between, and a single channel is named
        // once.
        for (std::size_t c = 0; c < Channels.size(); ++c)
            if (Channels.test(c)) {
                last = std::to_string(static_cast<std::int16_t>(c));
                if (first.empty())
                    first = last;
            }
        return "no spikes of " + channel + " in the recording: its spikes are on channels " + first
            + (first == last ? std::string() : " to " + last);
    }
    std::string units;
    for (std::size_t u = 0; u < Units.size(); ++u)
        if (Units.test(u))
            units += (units.empty() ? "" : ", ") + std::to_string(static_cast<std::int16_t>(u));
    return "no spikes of unit " + std::to_string(unit) + " on " + channel + " in the recording: its units there are "
        + units;
}

std::string TRecordingSeen::NoSpikesAtAll() const
{
    return Channels.any() ? std::string() : "no spikes in the recording";
}

std::string TRecordingSeen::NoStrobeMatches(std::uint32_t value, std::uint32_t mask, const std::string &what) const
{
    // Turns each index back into the signed value the record held before matching, and stops at
    // the first match.
    for (std::size_t v = 0; v < Strobes.size(); ++v)
        if (Strobes.test(v) && StrobeMatches(static_cast<std::int16_t>(static_cast<std::uint16_t>(v)), value, mask))
            return {};
    return "no strobe matches " + what;
}

std::vector<std::string> TRecordingSeen::UnmatchedConditions(const std::vector<AnalysisCondition> &conditions) const
{
    std::vector<std::string> out;
    for (std::size_t k = 0; k < conditions.size(); ++k) {
        const AnalysisCondition &c = conditions[k];
        // Conditions are numbered from 1: the second, with value 5, mask 255 and name go, reads
        // "condition 2 (5/255:go)". Lines keep the order of the conditions.
        const std::string what = "condition " + std::to_string(k + 1) + " (" + std::to_string(c.Value) + "/"
            + std::to_string(c.Mask) + (c.Name.empty() ? "" : ":" + c.Name) + ")";
        if (std::string line = NoStrobeMatches(c.Value, c.Mask, what); !line.empty())
            out.push_back(std::move(line));
    }
    return out;
}
