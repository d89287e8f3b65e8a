#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "recordingpass.h"
#include "storecache.h"
#include "timestamp.h"

class TChannelIndex;

// The store of the events of the PLX file being recorded: the newest 10000 records in
// memory and every record since the file was opened in a cache file beside it (in the
// temporary folder when the recording lies on a share, or in memory when no folder takes it).
// It stands on three parts: the pass over the growing file (TRecordingPass), the cache
// (TStoreCache), and the channel index its readers share (TChannelIndex).
//
// Threads: one thread calls every member, the program's event loop or a tool's main; every
// reader (the engines, TStoreRecords, TCacheView, the channel index) reads on that thread
// between two Updates, and what it is handed is valid until the next Update. Nothing is
// guarded. Two things run elsewhere: the stream's read-ahead threads between the Updates of a
// catch-up (TRecordingPass), and a signal handler that removes the cache file (TStoreCache).
class TPlxData
{
public:
    static constexpr std::uint32_t kCapacity = kRecentRecords;
    static constexpr std::uint64_t kUnreadable = TRecordingPass::kUnreadable;

    TPlxData();
    explicit TPlxData(const char *file);
    ~TPlxData();
    TPlxData(const TPlxData &) = delete;
    TPlxData &operator=(const TPlxData &) = delete;

    void ReadDataFile(const char *pchPath);
    std::uint32_t Update();
    void ReleaseMem();

    std::uint32_t GetCurrent() const { return Current; }
    std::uint32_t GetLast() const { return Last; }
    std::uint32_t GetTotalRead() const { return TotalRead; }
    std::uint32_t GetADFreq() const { return Pass.ADFreq(); }
    std::uint64_t GetLastFilePos() const { return Pass.LastPos(); }
    // Unchecked, as callers pass indices below the capacity.
    TimeStampStruct operator[](const std::uint32_t i) const { return pBuf[i]; }
    // The newest stored record; all zero before the first.
    TimeStampStruct Newest() const { return Current != 0 ? pBuf[Current - 1] : TimeStampStruct {}; }
    // How many records the latest Update stored; more than the recent buffer holds only with
    // the cache in memory and a higher limit.
    std::uint32_t GetLatestCount() const { return LatestCount; }
    // The records the latest Update stored.
    std::span<const TimeStampStruct> LatestRecords() const
    {
        if (LatestCount > Current - Last) // read straight into the cache in memory
            return {Cache.InMemory() + (Cache.Held() - LatestCount), LatestCount};
        return Current != 0 ? std::span<const TimeStampStruct>(pBuf.get() + Last, Current - Last)
                            : std::span<const TimeStampStruct>();
    }
    // Where each channel's spikes and the strobed events lie among the newest records, brought
    // up to the latest Update at the first call after it: the engines of many windows share it.
    // Valid until the next Update.
    const TChannelIndex &ChannelIndex() const;
    // The cache file, or -1 with none or with the cache in memory.
    int GetCacheHandle() const { return Cache.Handle(); }
    // The cache's records when it is kept in memory, else null, from record GetCacheFirst() on.
    // Moves as the cache grows: valid until the next Update.
    const TimeStampStruct *GetCacheMemory() const { return Cache.InMemory(); }
    // Running number of the first record the cache in memory still holds: 0 unless a window
    // has dropped older ones.
    std::uint32_t GetCacheFirst() const { return Cache.First(); }
    // The cache file read-only from its start, mapped to hold at least `records` records (the
    // caller keeps within what the file holds), or null when the system refuses. The mapping
    // is kept and grown rather than made afresh by every reader: a refresh's engines read the
    // same older records many times over, and mapping, faulting in and unmapping them each
    // time cost more than the reading. Valid until the next Update.
    const TimeStampStruct *MapCacheFile(std::uint64_t records) const { return Cache.MapFile(records); }

    const std::string &GetFile() const { return Pass.File(); }
    const std::string &GetCacheFile() const { return Cache.Path(); }

    // The latest Update stopped at its cap of 10000 records with more blocks waiting:
    // the caller may run the next one at once instead of waiting for its timer.
    bool IsBehind() const { return Behind; }
    // Progress of reading: where the store stands and the file length it last saw.
    std::uint64_t GetFileLength() const { return Pass.FileLength(); }
    // The latest Update found another recording under the same name (the file shorter than
    // what had been read, or bytes already read changed though it grew past them) and started
    // over on it as if it had been opened again.
    bool WasRestarted() const { return Pass.WasRestarted(); }
    // The errno of a read of the recording that failed in the latest Update (a share's EIO,
    // ESTALE, EAGAIN), 0 when none did. What was read before it is kept and the rest is read
    // at the next Update; a file that is not there (ENOENT) is waited for, not an error.
    // A path that is not a regular file (a FIFO, a directory, a device) is refused without
    // blocking, as kNotRegularFile (StreamErrorText names it).
    int ReadError() const { return Pass.ReadError(); }
    // Where a damaged block lies (a negative count, more waveform words than a rig writes, or
    // past the end of a recording read to its end), else kUnreadable: it stops every Update
    // there, and the file's bytes from there on (UnreadBytes) are not read.
    std::uint64_t DamagedAt() const { return Pass.DamagedAt(); }
    std::uint64_t UnreadBytes() const { return DamagedAt() < Pass.FileLength() ? Pass.FileLength() - DamagedAt() : 0; }
    // Goes up each time the store, having stored records, starts over (another file opened, the
    // same opened again, or found replaced): a reader that saw another generation holds nothing
    // of the records now stored.
    std::uint64_t Generation() const { return Pass.Generation(); }
    // Records the cache file really holds. Equal to TotalRead unless the cache could not be
    // created or an append failed (disk full); rebuilds then see only what it holds.
    std::uint32_t GetCacheRecords() const { return Cache.Count(); }
    bool CacheFailed() const { return Cache.Failed(); }
    // No folder took the cache file when the recording was opened, so the cache is kept in
    // memory instead: every record is there, at the cost of memory that grows with the file.
    bool CacheFellBackToMemory() const { return Cache.FellBackToMemory(); }
    // Blocks this close to the end of the file wait for a later Update (200 bytes, as the
    // writer may be mid-block); a finished recording may be read to its end with 0.
    void SetEndMargin(std::uint64_t margin) { Pass.SetEndMargin(margin); }
    // Where the cache file goes; empty (the default) puts it beside the data file. Tools
    // that must write nothing beside their input name the temporary folder.
    void SetCacheDirectory(std::string dir) { Cache.SetDirectory(std::move(dir)); }
    // Keeps the cache in anonymous memory, from the next file opened on: a batch tool then
    // writes nothing to disk. GetCacheFile() is empty for it.
    void SetCacheInMemory(bool inMemory) { Cache.SetInMemory(inMemory); }
    // Whether the cache goes to memory when no folder takes its file (the default), or the
    // store goes on without one: a test of readers without any cache turns it off.
    void SetMemoryFallback(bool on) { Cache.SetMemoryFallback(on); }
    // Tells a folder on a share from a local one (IsNetworkFolder by default): the cache file
    // is never put on a share. A test claims a share without having one.
    void SetNetworkFolderProbe(std::function<bool(const std::string &)> probe)
    {
        Cache.SetNetworkFolderProbe(std::move(probe));
    }
    // Records one Update stores at most: the recent buffer's capacity (the default), or, with
    // the cache in memory, up to `limit`: those are read straight into the cache, so that a
    // batch tool takes a whole recording in one pass, read ahead on another thread. The
    // recent buffer keeps the newest.
    void SetUpdateLimit(std::uint32_t limit) { UpdateLimit = limit < kCapacity ? kCapacity : limit; }
    // With the cache in memory, keeps only its newest part: before an Update that might not
    // fit in `records`, the older records are dropped, all but those within `keepMs` of the
    // newest (and an eighth of the window). A batch tool that hands every Update to its readers
    // so reads a recording of any length in the same memory, which it has touched once, instead
    // of memory as large as the records. A reader that asks for a dropped record is told it
    // cannot be read, and counted in WindowMisses(): the tool then reads the whole recording
    // again without a window. 0 (the default) keeps every record. Takes effect from the next
    // file opened on.
    void SetCacheWindow(std::uint32_t records, std::uint32_t keepMs) { Cache.SetWindow(records, keepMs); }
    // Whether ChannelIndex indexes the reads (the default). A batch tool with one engine reads
    // each record once either way, and the index would cost it more than it saves; without it,
    // the index covers nothing and engines read every record.
    void SetIndexing(bool on) { Indexing = on; }
    // Keeps, besides, every record from running number `record` on, and those within keepMs
    // before it: a reader that will look back from an older record than the newest (the first
    // of the trials it will show) says so after each Update. By default only the newest count.
    void KeepFrom(std::uint32_t record) { Cache.KeepFrom(record); }
    // Reads of records a window had dropped, since SetCacheWindow.
    std::uint64_t WindowMisses() const { return Cache.WindowMisses(); }
    void NoteWindowMiss() const { Cache.NoteWindowMiss(); }

private:
    void Fold(const TimeStampStruct *batch, std::uint32_t count);
    std::uint32_t ReadOn(bool mayRestart = true);
    std::uint32_t ReadOnFrom(bool mayRestart);

    std::unique_ptr<TimeStampStruct[]> pBuf;
    std::uint32_t Current = 0;
    std::uint32_t Last = 0;
    std::uint32_t TotalRead = 0;
    std::unique_ptr<TimeStampStruct[]> pBatch; // the batch of one Update, allocated with pBuf
    std::uint32_t LatestCount = 0;
    std::uint32_t UpdateLimit = kCapacity;
    bool Indexing = true;
    bool Behind = false;
    TRecordingPass Pass;
    TStoreCache Cache;
    mutable std::unique_ptr<TChannelIndex> Index; // made at the first call of ChannelIndex
};
