#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "timestamp.h"

// Whether a folder lies on a network or FUSE file system (NFS, SMB, sshfs, 9P, AFS, Ceph...),
// by the file system type statfs reports. False when it cannot be looked at.
bool IsNetworkFolder(const std::string &dir);

// Deletes every live cache file when the program is ended by SIGINT, SIGTERM or SIGHUP, then
// ends it as the signal would have, and at std::exit, which leaves a store in main undestroyed.
void InstallCacheCleanupOnSignals();

// Every record a store has read since its recording was opened: in a cache file (beside the
// recording, or in the temporary folder when that lies on a share), else in anonymous memory,
// where a window may keep only the newest records.
//
// Threads: one thread (the store's) calls every member. The one thing shared is the table of
// live cache files' paths, which a signal handler may read at any moment on any thread, and
// the exit hook at std::exit: an entry's atomic state publishes it once its path is written
// and withdraws it once Close has removed the file, and they touch nothing else.
class TStoreCache
{
public:
    TStoreCache();
    ~TStoreCache();
    TStoreCache(const TStoreCache &) = delete;
    TStoreCache &operator=(const TStoreCache &) = delete;

    // Makes the cache of a recording just opened, empty: a file for `dataFile`, or memory.
    void Create(const std::string &dataFile);
    // Removes the cache file and releases the memory and the mappings.
    void Close();
    // Forgets every record, as a recording opened again holds none yet.
    void Reset()
    {
        Records = 0;
        FirstRecord = 0;
    }

    // Room in memory for `records` records in all, from First() on; false when refused.
    bool Reserve(std::uint64_t records);
    // Makes room in a windowed cache for an Update of up to `updateLimit` records.
    void Slide(std::uint32_t updateLimit);
    // Appends records to the cache file; a failure (disk full) keeps a whole-record prefix.
    void Append(const TimeStampStruct *batch, std::uint32_t count);
    // Counts `count` records written straight to Tail().
    void AddInMemory(std::uint32_t count) { Records += count; }
    // Where the next record read straight into the memory cache goes, and room for how many.
    TimeStampStruct *Tail() const { return Memory + Held(); }
    std::uint64_t Room() const { return Capacity - Held(); }

    // The cache file read-only, mapped for at least `records` records; see TPlxData.
    const TimeStampStruct *MapFile(std::uint64_t records) const;
    // Unmaps the views readers may have held since the previous Update, and lets the pages
    // readers faulted in go from this process.
    void ReleaseReaderPages();

    int Handle() const { return File; }
    const std::string &Path() const { return FilePath; }
    const TimeStampStruct *InMemory() const { return Memory; }
    std::uint32_t First() const { return FirstRecord; }
    std::uint32_t Count() const { return Records; }
    std::uint32_t Held() const { return Records - FirstRecord; }
    bool Failed() const { return Error; }
    bool FellBackToMemory() const { return MemoryFallbackUsed; }
    bool Windowed() const { return Window != 0; }

    void SetDirectory(std::string dir) { Directory = std::move(dir); }
    void SetInMemory(bool on) { KeepInMemory = on; }
    void SetMemoryFallback(bool on) { MemoryFallback = on; }
    void SetNetworkFolderProbe(std::function<bool(const std::string &)> probe) { NetworkProbe = std::move(probe); }
    void SetWindow(std::uint32_t records, std::uint32_t keepMs);
    void KeepFrom(std::uint32_t record) { KeepFromRecord = record; }
    std::uint64_t WindowMisses() const { return Misses; }
    void NoteWindowMiss() const { ++Misses; }

private:
    void UnmapRetiredViews();

    int File = -1;
    std::string FilePath;
    int Slot = -1; // entry in the table that signal handlers clean up
    TimeStampStruct *Memory = nullptr; // the cache kept in memory
    std::uint64_t Capacity = 0; // records Memory has room for
    std::uint32_t Records = 0; // records the cache really holds
    std::uint32_t FirstRecord = 0; // running number of Memory[0]
    struct Mapping {
        void *Address = nullptr;
        std::size_t Length = 0;
        std::uint64_t Device = 0, Inode = 0; // the file mapped
    };
    mutable Mapping View; // of the cache file, for readers
    // Views the mapping has outgrown: a reader may still hold one until the next Update.
    mutable std::vector<Mapping> RetiredViews;
    std::uint32_t Window = 0; // records the cache in memory keeps at most; 0: all
    std::uint32_t KeepMs = 0;
    std::uint32_t KeepFromRecord = ~std::uint32_t {0}; // beyond the newest: none
    mutable std::uint64_t Misses = 0;
    std::string Directory;
    bool KeepInMemory = false;
    bool Error = false;
    bool MemoryFallback = true;
    bool MemoryFallbackUsed = false;
    std::function<bool(const std::string &)> NetworkProbe = IsNetworkFolder;
};
