#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "displaystruct.h"
#include "drawcontext.h"

class TChannelIndex;
class TPlxData;
class TStoreRecords;

// One item of an engine's buffer: a spike of its channel and unit, or a strobed event.
struct RasterItemStruct {
    std::int16_t Type; // 1 spike, 4 strobed event
    std::int16_t Unit; // strobe value of an event
    std::uint32_t Time; // ms
};
static_assert(sizeof(RasterItemStruct) == 8);

// What one drawing shows, computed before anything is drawn: the windows, the clipboard
// and the command-line exporters all draw or print from this.
struct TRasterPicture {
    struct Bar {
        int X0; // first column
        int X1; // last column, inclusive
        std::uint32_t Height; // units; may exceed 100
        std::uint64_t Spikes; // spikes of all trials drawn in these columns
    };
    int Width = 0;
    int Rows = 0; // Row: most trials drawn
    int Bottom = 0; // y of the histogram baseline, Row * 5 + 100
    std::uint32_t CenterPos = 0;
    std::uint32_t Trials = 0; // trials drawn
    std::vector<std::uint32_t> TriggerTime; // ms, one per trial drawn, newest first
    std::vector<std::uint32_t> Raster; // Trials x Width counters, newest trial first;
                                       // bit 31 marks a strobed event in the bin
    std::vector<std::uint32_t> Columns; // histogram column heights after scaling
    std::vector<Bar> Bars;
};

// The raster engine of one viewer window: keeps the spikes of one channel and unit and
// every strobed event, as far as needed for the newest trials, and draws them.
class TRasterViewer
{
public:
    static constexpr std::uint32_t kCapacity = 5000;

    // Reads `store` for its whole life.
    explicit TRasterViewer(const TPlxData &store);
    ~TRasterViewer();
    TRasterViewer(const TRasterViewer &) = delete;
    TRasterViewer &operator=(const TRasterViewer &) = delete;

    // The index of the store's reads this engine shares with the others of its owner, brought
    // up to the store at each Update; none (the default): every record is read.
    void UseIndex(TChannelIndex *index) { Index = index; }

    // Parameters, channel and unit at once, rebuilt from the store once if any of them changed
    // (the colour alone changes nothing held).
    void Set(const DisplayStruct &param, int ch, int unit);
    void SetParam(const DisplayStruct &param, bool bSaveColor);
    void GetParam(DisplayStruct &param) const;
    const DisplayStruct &Param() const;
    void SetChannel(int ch);
    int GetChannel() const;
    void SetUnit(int unit);
    int GetUnit() const;
    unsigned int GetTrialNo() const;
    // Items were dropped (buffer full) or never reached the buffer since the last rebuild or
    // clear: older trials may be hidden, and a tool reading the file would show them.
    bool HasDropped() const { return Dropped; }

    // Folds in the records of the store's latest refresh, with the older ones it still holds
    // that a new trigger needs before it and any the engine has not yet looked at.
    void Update();
    // The latest Update filled the engine's batch and left stored records for the next.
    bool IsBehind() const { return IsActive() && Looked < LastTotal; }
    // Rebuilds the buffer for the newest Row trials from the store's cache file.
    void Reconstruct();
    // Rebuilds take only the first `records` stored records: a tool showing the window as it
    // was at an earlier moment. The default takes all; not for a window that follows the file.
    void SetRecordLimit(std::uint32_t records) { Limit = records; }
    void Clear();

    // Computes the picture and sets the number of trials drawn. A parameter set outside the
    // dialog's ranges (only a damaged workspace holds one) gives an empty picture: Width 0.
    void ComputePicture(TRasterPicture &picture);
    // The picture of what the engine holds, computed at the first call after a change (parameters,
    // channel, unit, a fold, a rebuild, a clear) and kept until the next, so that drawing the same
    // state again (a repaint, a scroll, a copy, a print) bins nothing.
    const TRasterPicture &Picture();
    // Draws Picture().
    void Draw(TDC &dc);

    // Bins the trial whose trigger is item EventPos into Width counters of each array (the raster
    // row of that trial, and the histogram summed over trials). Too short an array bins nothing.
    void FillBuffer(std::uint32_t EventPos, std::span<std::uint32_t> RasterBuf, std::span<std::uint32_t> HistBuf) const;

    // Items held, oldest first; for tests and tools.
    std::uint32_t ItemCount() const;
    const RasterItemStruct *Items() const;

private:
    void FillBuffer(const std::uint32_t EventPos, std::uint32_t *RasterBuf, std::uint32_t *HistBuf) const;
    bool IsActive() const { return Channel != 0 && Unit >= 0; }
    void Append(const RasterItemStruct *batch, std::uint32_t n);
    void MarkDropped(std::uint32_t time);
    std::uint32_t FirstToTake(TStoreRecords &rec, const TChannelIndex &index, std::uint32_t from, std::uint32_t base);
    const RasterItemStruct *Live() const { return pBuf.get() + Head; }
    bool IsHidden(std::uint32_t triggerTime) const;

    const TPlxData *Store;
    TChannelIndex *Index = nullptr;
    std::uint32_t Limit = ~std::uint32_t {0};
    DisplayStruct DispParam {};
    std::int32_t Channel = 0;
    std::int32_t Unit = -1;
    std::uint32_t CurrentPos = 0;
    // The items are pBuf[Head, Head + CurrentPos): pBuf has room for twice the capacity, so
    // that dropping the oldest moves the start rather than every item kept.
    std::uint32_t Head = 0;
    std::uint32_t LastTotal = 0;
    std::uint64_t Recording = 0; // the store's generation the items belong to
    std::uint32_t NoOfTrials = 0;
    std::unique_ptr<RasterItemStruct[]> pBuf;

    // Where the engine stands in the store's running count of records (its TotalRead).
    std::uint32_t Looked = 0; // every record before this one has been looked at
    std::uint32_t Taken = 0; // one past the newest record taken; older ones are never needed again
    bool FromLatest = true; // after Clear: start at the store's latest refresh
    bool OpenTrial = false; // the next records continue from Taken: a trial's window is still filling
    std::uint32_t OpenTime = 0; // the trigger time whose window decides where that continuation ends
    // Items that trials may need were dropped (buffer full) or never reached the buffer (gone from
    // the store); DropTime is the newest such time. Trials that reach back to it are not drawn.
    bool Dropped = false;
    std::uint32_t DropTime = 0;

    TRasterPicture Scratch; // Picture(), kept so that its arrays are reused
    bool ScratchCurrent = false; // Scratch shows the present state; every change clears it
};

// For a batch tool that reads a store with a window and rebuilds a viewer at the end: the
// newest Row triggers among the records of every Update, the oldest of which the window must
// keep, with the span before it.
class TNewestTriggers
{
public:
    explicit TNewestTriggers(const DisplayStruct &param);

    // Takes in the records of the store's latest Update.
    void Take(const TPlxData &store);
    // Running number of the oldest of the newest Row triggers, from which the rebuild reads;
    // 0 while fewer have come, and past every record for a viewer of no rows.
    std::uint32_t Oldest() const;

private:
    DisplayStruct Param;
    std::uint32_t Rows;
    std::vector<std::uint32_t> Newest; // running numbers, oldest first; at most Rows
    std::vector<std::uint32_t> Found; // of the latest Update, newest first
};
