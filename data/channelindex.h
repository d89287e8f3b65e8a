#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "timestamp.h"

class TPlxData;

// Where each channel's spikes and the strobed events lie among a store's newest records, and
// their times: a raster engine that follows one channel reads its own records and a few
// events instead of every record of the read, and finds a trial's edges by bisection. Many
// engines share one index, so a read is looked at once whatever the number of windows.
// Records are named by their running number (the store's TotalRead count); the index covers
// one unbroken run of them, [First(), End()), and forgets the oldest beyond its bound.
//
// An index belongs to the readers of a store, not to the store: whoever owns a store's engines
// (the session, a tool) may give them one to share, and each engine brings it up to the store
// before reading it; an engine without one reads every record.
//
// Threads: the store's thread brings it up to date and every engine reads it, on that thread,
// between two Updates: nothing is guarded, and an index is never read while it follows a read.
class TChannelIndex
{
public:
    // Spikes of channels 0 to kChannels - 1 are indexed; an engine on another channel reads
    // every record as before.
    static constexpr std::int32_t kChannels = 1024;
    // Reads are indexed in parts of at most kPart records, and the newest kParts parts are
    // kept: their arrays are made once, so that indexing allocates nothing.
    static constexpr std::uint32_t kPart = kRecentRecords;
    static constexpr std::uint32_t kParts = 64;

    TChannelIndex();

    std::uint32_t First() const { return Size == 0 ? EndPos : At(0).First; }
    std::uint32_t End() const { return EndPos; }
    // Times never go down from this record to End(): bisection by time is exact from here on.
    std::uint32_t SortedFrom() const { return Sorted; }
    bool Covers(std::uint32_t from, std::uint32_t to) const { return from >= First() && to <= EndPos; }
    static bool IsIndexed(std::int32_t channel) { return channel >= 0 && channel < kChannels; }

    // Takes in records [first, first + size) of one read; a read that does not follow End()
    // starts the index afresh.
    void Add(std::span<const TimeStampStruct> records, std::uint32_t first);
    void Clear();
    // Brings the index up to a store's latest read, `latest`, which ends at running number
    // `end`, of the store's `generation`; an index of another generation, or of records past
    // `end`, starts afresh. Without `indexing` a read is not taken in, which breaks the run:
    // the next read indexed starts it afresh.
    void Follow(std::span<const TimeStampStruct> latest, std::uint32_t end, std::uint64_t generation, bool indexing);
    // Brings the index up to `store`'s latest read.
    void Follow(const TPlxData &store);
    // What an engine reads: `shared` brought up to `store`, or with none an index that covers
    // nothing, so that every record is read.
    static const TChannelIndex &Shared(TChannelIndex *shared, const TPlxData &store);

    // Time of a covered record.
    std::uint32_t Time(std::uint32_t pos) const
    {
        const Part &part = PartOf(pos);
        return part.Times[pos - part.First];
    }
    // The first position in [from, to), all covered, at which keep(time) turns false, or `to`;
    // keep must hold on a prefix of the range and fail on the rest.
    template<class Keep>
    std::uint32_t PartitionPoint(std::uint32_t from, std::uint32_t to, Keep &&keep) const
    {
        while (from < to) {
            const std::uint32_t mid = from + (to - from) / 2;
            if (keep(Time(mid)))
                from = mid + 1;
            else
                to = mid;
        }
        return from;
    }

    // Visits, oldest first, the strobed events in [from, to) (covered) until visit returns false.
    template<class Visit>
    void Strobes(std::uint32_t from, std::uint32_t to, Visit &&visit) const
    {
        for (std::uint32_t k = PartAt(from); k < Size && At(k).First < to; ++k) {
            const std::vector<std::uint32_t> &strobes = At(k).Strobes;
            for (auto it = std::lower_bound(strobes.begin(), strobes.end(), from); it != strobes.end() && *it < to;
                 ++it)
                if (!visit(*it))
                    return;
        }
    }
    // The same, newest first.
    template<class Visit>
    void StrobesBackward(std::uint32_t from, std::uint32_t to, Visit &&visit) const
    {
        if (to <= from)
            return;
        for (std::uint32_t k = PartAt(to - 1) + 1; k-- > 0 && At(k).First + At(k).Count > from;) {
            const std::vector<std::uint32_t> &strobes = At(k).Strobes;
            for (auto it = std::lower_bound(strobes.begin(), strobes.end(), to);
                 it != strobes.begin() && *(it - 1) >= from;)
                if (!visit(*--it))
                    return;
        }
    }
    // Visits, oldest first, the spikes of `channel` and the strobed events in [from, to)
    // (covered) until visit returns false; of a channel the index does not hold, the strobes only.
    template<class Visit>
    void SpikesAndStrobes(std::int32_t channel, std::uint32_t from, std::uint32_t to, Visit &&visit) const
    {
        if (to <= from)
            return;
        // A channel beyond the index (a workspace may name any) finds no part's spikes.
        const auto ch = IsIndexed(channel) ? static_cast<std::size_t>(channel) : std::size_t {kChannels};
        for (std::uint32_t k = PartAt(from); k < Size && At(k).First < to; ++k) {
            const Part &part = At(k);
            const std::uint32_t *spike = part.Spikes.data(), *spikeEnd = spike;
            if (ch + 1 < part.Start.size()) {
                spikeEnd = spike + part.Start[ch + 1];
                spike += part.Start[ch];
            }
            spike = std::lower_bound(spike, spikeEnd, from);
            auto strobe = std::lower_bound(part.Strobes.begin(), part.Strobes.end(), from);
            for (;;) {
                const std::uint32_t a = spike != spikeEnd ? *spike : ~0u;
                const std::uint32_t b = strobe != part.Strobes.end() ? *strobe : ~0u;
                const std::uint32_t pos = std::min(a, b);
                if (pos >= to)
                    break;
                if (a < b)
                    ++spike;
                else
                    ++strobe;
                if (!visit(pos))
                    return;
            }
        }
    }

private:
    struct Part {
        std::uint32_t First = 0;
        std::uint32_t Count = 0;
        std::vector<std::uint32_t> Times; // of every record
        std::vector<std::uint32_t> Start; // Spikes[Start[c], Start[c + 1]) are channel c's
        std::vector<std::uint32_t> Spikes; // positions, by channel, oldest first
        std::vector<std::uint32_t> Strobes; // positions, oldest first
    };
    // The k-th part kept, oldest first.
    const Part &At(std::uint32_t k) const { return Ring[(Head + k) % kParts]; }
    // The part holding `pos`, or the first one after it (Size if none).
    std::uint32_t PartAt(std::uint32_t pos) const
    {
        std::uint32_t lo = 0, hi = Size;
        while (lo < hi) {
            const std::uint32_t mid = lo + (hi - lo) / 2;
            if (At(mid).First + At(mid).Count <= pos)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }
    const Part &PartOf(std::uint32_t pos) const
    {
        const Part &last = At(Size - 1);
        return pos >= last.First ? last : At(PartAt(pos));
    }
    void AddPart(std::span<const TimeStampStruct> records, std::uint32_t first);

    std::vector<Part> Ring;
    std::uint32_t Head = 0; // the oldest part kept
    std::uint32_t Size = 0; // parts kept
    std::uint32_t EndPos = 0;
    std::uint32_t Sorted = 0;
    std::vector<std::uint32_t> Counts; // per channel, while a part is added
    std::uint64_t Generation = 0; // of the store's records the index covers
};
