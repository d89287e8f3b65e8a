#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

// The error of a stream asked to open what is not a regular file (a FIFO, a directory, a device):
// refused, as opening or reading one may block for good. Not an errno; see StreamErrorText.
inline constexpr int kNotRegularFile = -1;

// Opens `path` read only, without waiting (a FIFO's open waits for a writer) and only if it is a
// regular file: the descriptor, blocking again for reads, or -1 with `error` (errno, or
// kNotRegularFile).
int OpenRegularFile(const char *path, int &error);
// An error of a stream as a reader reads it: strerror's text, or "not a regular file".
const char *StreamErrorText(int error);

// A read-only input stream over a file that another program may be appending to, with
// 64-bit positions. `tellg` reports what the last `seekg` produced; `read` moves the file
// position but not `CurrentPos`, so callers seek by 0 from the current position to learn it.
//
// A pass reads every block header of a file, so reads come from a read-ahead window filled
// by pread, not one system call per field. That is safe because the acquisition only
// appends: bytes once read never change while a stream lives (one pass).
class longstream
{
public:
    enum : std::uint32_t { beg = 0, cur = 1, end = 2 };
    static constexpr std::uint32_t kShareReadWrite = 3;

    longstream();
    longstream(const char *path, std::uint32_t share);
    ~longstream();
    longstream(const longstream &) = delete;
    longstream &operator=(const longstream &) = delete;

    // Reads ahead for a long pass the cheaper of two ways for the file as it is (Chosen): walking
    // it mapped read-only, a window at a time, or copies of its next windows made on two other
    // threads. On a fresh 1 GiB recording the mapping took cat's time and the copies 1.5 to 1.9
    // times it; on one aged half an hour (its page-cache folios split) the mapping's page faults
    // made it the slower. So the first window is mapped and faulted in at once, and when that
    // takes longer than kSlowPopulateUs the copies read the rest. A file cut short under the
    // mapping reads as zeros from where it was cut (see cut()).
    enum class Ahead { Chosen, Mapped, Copied };
    void readahead(bool on, Ahead how = Ahead::Chosen);
    // The mapped windows are this large: the pages before each are let go from the process.
    static constexpr std::uint32_t kReadAheadSize = 2 * 1024 * 1024;
    // A mapping spans this much of the file at most, address space only.
    static constexpr std::uint64_t kMapSpan = std::uint64_t {1} << 30;
    // Faulting in a mapped window of kReadAheadSize taking longer than this chooses the copies:
    // here 17 to 109 us fresh, 183 to 302 us aged.
    static constexpr double kSlowPopulateUs = 150;
    // Which way a pass reads ahead, once its first window is read.
    Ahead reading() const { return How; }
    // The file was cut short while mapped: the bytes seen since its last window was mapped may
    // be zeros that the file never held. A pass stops before the block it was reading.
    bool cut() const { return CutFlag->load(std::memory_order_relaxed) != 0; }
    // Whether the file is now shorter than `bytes` (a look at its size, for a pass that
    // found what no recording holds).
    bool shorterThan(std::uint64_t bytes) const;

    // Opens `path` in place of the file this stream had, as the constructor does.
    void open(const char *path, std::uint32_t share);
    // Whether `path` still names the file this stream has open (not another one put there).
    bool names(const char *path) const;

    bool bad() const { return hFile < 0; }
    // The errno of the latest open or read that failed in this stream's life, 0 if none did:
    // a read that came back short at the end of the file is no error, and a share's failed
    // read must not be taken for one.
    int error() const { return LastError; }
    std::uint32_t share() const { return dwShareMode; }
    void close();

    longstream &seekg(std::int64_t offset, std::uint32_t dir)
    {
        if (dir == cur) {
            const std::uint64_t target = Pos + static_cast<std::uint64_t>(offset);
            if (offset >= 0 || target < Pos)
                Pos = target;
            CurrentPos = Pos;
            return *this;
        }
        if (dir == beg && offset >= 0) {
            Pos = CurrentPos = static_cast<std::uint64_t>(offset);
            return *this;
        }
        return SeekSlow(offset, dir);
    }
    std::uint64_t tellg() const { return CurrentPos; }

    longstream &read(void *buf, std::uint32_t num)
    {
        if (Pos >= WinPos && Pos - WinPos <= WinLen && num <= WinLen - (Pos - WinPos)) {
            std::memcpy(buf, Window + (Pos - WinPos), num);
            Pos += num;
            return *this;
        }
        return ReadSlow(static_cast<unsigned char *>(buf), num);
    }

    // Bytes already read ahead at the read position, without any I/O; `p` points at them.
    std::uint32_t buffered(const unsigned char *&p) const
    {
        if (Pos < WinPos || Pos - WinPos >= WinLen)
            return 0;
        p = Window + (Pos - WinPos);
        return static_cast<std::uint32_t>(WinLen - (Pos - WinPos));
    }

    // The next `num` bytes at the read position, as `read` would deliver them, without a
    // copy: a pointer into the read-ahead window, or null when they are not all in the
    // file (at its end). Moves the read position like `read`. Valid until the next call.
    const unsigned char *view(std::uint32_t num)
    {
        if (Pos >= WinPos && Pos - WinPos <= WinLen && num <= WinLen - (Pos - WinPos)) {
            const unsigned char *p = Window + (Pos - WinPos);
            Pos += num;
            return p;
        }
        return ViewSlow(num);
    }

    // Up to `num` bytes at `at` straight from the file, past the window and without moving
    // the read position: a small look at bytes far from where the pass stands. Returns how
    // many it got.
    std::uint32_t readat(std::uint64_t at, void *buf, std::uint32_t num) const;

private:
    struct Reader;

    std::uint32_t MapWindow(std::uint64_t at, std::uint32_t need);
    void Unmap();
    void Choose(std::uint64_t at);
    std::uint32_t FillCopied(std::uint64_t at, std::uint32_t need);
    std::uint32_t Fill(std::uint64_t at, std::uint32_t need);
    const unsigned char *ViewSlow(std::uint32_t num);
    longstream &SeekSlow(std::int64_t offset, std::uint32_t dir);
    longstream &ReadSlow(unsigned char *buf, std::uint32_t num);

    static constexpr std::uint32_t kWindowSize = 128 * 1024;

    int hFile = -1;
    std::uint32_t dwShareMode = 0;
    mutable int LastError = 0;
    std::uint64_t CurrentPos = 0;
    std::uint64_t Pos = 0; // the file position that reads start from
    std::uint64_t WinPos = 0; // file position of Window[0]
    std::uint32_t WinLen = 0; // valid bytes in Window
    unsigned char *Window = Own;
    std::uint32_t WinCap = kWindowSize; // bytes Window has room for
    bool ReadingAhead = false;
    Ahead How = Ahead::Chosen;
    std::unique_ptr<Reader> Next[2]; // the copies: the next two windows being read, each with its thread
    int Turn = 0; // which of them holds the next window
    unsigned char *Spare = nullptr; // the copies' storage that is the window while reading ahead
    static constexpr std::uint32_t kCopySize = 1024 * 1024; // a copied window
    unsigned char *Mapped = nullptr; // while reading ahead, a mapping of the file from MapPos
    std::uint64_t MapPos = 0;
    std::uint64_t MappedLength = 0;
    std::uint64_t Released = 0; // the pages from MapPos up to here are let go
    int Guard = -1; // the mapping's entry in the table of the SIGBUS handler
    const std::atomic<int> *CutFlag;
    unsigned char Own[kWindowSize];
};
