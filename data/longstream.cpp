#include "longstream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <semaphore>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Reads until `num` bytes, the end of the file or an error (its errno in `error`). A share
// may return fewer bytes than asked before the end: asking again for the rest costs one more
// call at the end of a local file only.
std::uint32_t ReadAt(int fd, unsigned char *buf, std::uint32_t num, std::uint64_t at, int &error)
{
    std::uint32_t done = 0;
    while (done < num) {
        const ssize_t got = ::pread(fd, buf + done, num - done, static_cast<off_t>(at + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = errno;
        if (got <= 0)
            break;
        done += static_cast<std::uint32_t>(got);
    }
    return done;
}

// The next window starts this far before the end of the current one, so that a block header
// lying across the end is whole in the next.
constexpr std::uint32_t kOverlap = 64;

} // namespace

// One read at a time on a thread of its own: asked for by Request, answered by Done.
struct longstream::Ahead {
    std::thread Worker;
    std::binary_semaphore Request {0};
    std::binary_semaphore Done {0};
    int File = -1;
    std::uint64_t Pos = 0;
    std::uint32_t Got = 0;
    int Error = 0; // of the latest read; a short one is read again by the stream, which keeps its own
    bool Pending = false;
    bool Stop = false;
    static constexpr std::uint32_t kSize = kReadAheadSize;
    std::unique_ptr<unsigned char[]> Storage[2] {
        std::make_unique_for_overwrite<unsigned char[]>(kSize), std::make_unique_for_overwrite<unsigned char[]>(kSize)};
    unsigned char *Buf = Storage[0].get(); // the one being read ahead; the stream walks the other

    // The thread is made with the buffers, so that starting a read allocates nothing.
    Ahead()
    {
        Worker = std::thread([this] {
            for (;;) {
                Request.acquire();
                if (Stop)
                    return;
                Error = 0;
                Got = ReadAt(File, Buf, kSize, Pos, Error);
                Done.release();
            }
        });
    }
    Ahead(const Ahead &) = delete;
    Ahead &operator=(const Ahead &) = delete;

    void Start(int fd, std::uint64_t at)
    {
        File = fd;
        Pos = at;
        Pending = true;
        Request.release();
    }
    void Wait()
    {
        if (Pending)
            Done.acquire();
        Pending = false;
    }
    ~Ahead()
    {
        Wait();
        if (Worker.joinable()) {
            Stop = true;
            Request.release();
            Worker.join();
        }
    }
};

longstream::longstream(const char *path, std::uint32_t share)
{
    open(path, share);
}

void longstream::open(const char *path, std::uint32_t share)
{
    close();
    dwShareMode = share;
    LastError = 0;
    Pos = CurrentPos = WinPos = 0;
    // Read only, existing files only: the stream never creates or writes the recording.
    // POSIX has no share modes; the writer goes on appending while we read.
    hFile = OpenRegularFile(path, LastError);
}

int OpenRegularFile(const char *path, int &error)
{
    int fd = -1;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    struct stat st {
    };
    const bool stated = ::fstat(fd, &st) == 0;
    if (!stated || !S_ISREG(st.st_mode)) {
        error = stated ? kNotRegularFile : errno;
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

const char *StreamErrorText(int error)
{
    return error == kNotRegularFile ? "not a regular file" : std::strerror(error);
}

bool longstream::names(const char *path) const
{
    struct stat named {
    }, held {};
    return hFile >= 0 && ::stat(path, &named) == 0 && ::fstat(hFile, &held) == 0 && named.st_dev == held.st_dev
        && named.st_ino == held.st_ino;
}

longstream::longstream() = default;

longstream::~longstream()
{
    close();
}

// Makes the window hold the bytes from `at` on (it may start a little before) and returns how
// many it holds from `at`. With read-ahead, the readers take the next windows in turn, so that
// both cores copy while this thread walks: a whole window read ahead serves if it holds `need`
// bytes from `at`; a short one is read again, as the file may have grown since.
std::uint32_t longstream::Fill(std::uint64_t at, std::uint32_t need)
{
    if (ReadingAhead) {
        Ahead &turn = *Next[Turn];
        if (turn.Pending) {
            turn.Wait();
            if (turn.Got == WinCap && at >= turn.Pos && at - turn.Pos + need <= WinCap) {
                std::swap(Window, turn.Buf);
                WinPos = turn.Pos;
                WinLen = WinCap;
                // The other reader has the next window; this one goes on to the one after.
                turn.Start(hFile, WinPos + 2 * std::uint64_t {WinCap - kOverlap});
                Turn ^= 1;
                return static_cast<std::uint32_t>(WinLen - (at - WinPos));
            }
        }
        for (const std::unique_ptr<Ahead> &n : Next)
            n->Wait(); // not where the pass went: what they read is dropped
    }
    WinPos = at;
    WinLen = ReadAt(hFile, Window, WinCap, at, LastError);
    if (ReadingAhead && WinLen == WinCap) {
        Next[0]->Start(hFile, WinPos + (WinCap - kOverlap));
        Next[1]->Start(hFile, WinPos + 2 * std::uint64_t {WinCap - kOverlap});
        Turn = 0;
    }
    return WinLen;
}

void longstream::readahead(bool on)
{
    if (on == ReadingAhead)
        return;
    if (on && !Next[0]) {
        for (std::unique_ptr<Ahead> &n : Next)
            n = std::make_unique<Ahead>();
        Spare = Next[0]->Storage[1].get(); // the one storage neither reader reads into
    }
    if (!on) {
        for (const std::unique_ptr<Ahead> &n : Next)
            n->Wait(); // what they read is dropped
        Spare = Window;
    }
    ReadingAhead = on;
    Window = on ? Spare : Own;
    WinCap = on ? Ahead::kSize : kWindowSize;
    WinLen = 0; // what the old window held is read again
}

void longstream::close()
{
    for (const std::unique_ptr<Ahead> &n : Next)
        if (n)
            n->Wait(); // before its file goes
    if (hFile >= 0)
        ::close(hFile);
    hFile = -1;
    WinLen = 0;
}

std::uint32_t longstream::readat(std::uint64_t at, void *buf, std::uint32_t num) const
{
    if (hFile < 0 || at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return 0;
    return ReadAt(hFile, static_cast<unsigned char *>(buf), num, at, LastError);
}

longstream &longstream::SeekSlow(std::int64_t offset, std::uint32_t dir)
{
    std::uint64_t base = 0;
    if (dir == end) {
        struct stat st {
        };
        if (hFile >= 0 && ::fstat(hFile, &st) == 0)
            base = static_cast<std::uint64_t>(st.st_size);
    } else if (dir != beg) {
        CurrentPos = Pos;
        return *this;
    }
    // A seek that would land before the start of the file fails and leaves the position.
    if (offset >= 0 || static_cast<std::uint64_t>(-(offset + 1)) < base)
        Pos = base + static_cast<std::uint64_t>(offset);
    CurrentPos = Pos;
    return *this;
}

longstream &longstream::ReadSlow(unsigned char *buf, std::uint32_t num)
{
    if (hFile < 0)
        return *this;
    constexpr auto kMaxOff = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    while (num > 0 && Pos < kMaxOff) {
        if (Pos >= WinPos && Pos - WinPos < WinLen) {
            const std::uint64_t avail = WinLen - (Pos - WinPos);
            const std::uint32_t n = avail < num ? static_cast<std::uint32_t>(avail) : num;
            std::memcpy(buf, Window + (Pos - WinPos), n);
            buf += n;
            num -= n;
            Pos += n;
            continue;
        }
        if (num >= kWindowSize) {
            // Large reads go straight to the caller's buffer.
            const std::uint32_t n = ReadAt(hFile, buf, num, Pos, LastError);
            if (n == 0)
                return *this;
            buf += n;
            num -= n;
            Pos += n;
            continue;
        }
        if (Fill(Pos, 1) == 0)
            return *this; // at or past the end: nothing read, the caller's bytes keep their contents
    }
    return *this;
}

const unsigned char *longstream::ViewSlow(std::uint32_t num)
{
    if (hFile < 0 || num > kWindowSize)
        return nullptr;
    if (Fill(Pos, num) < num)
        return nullptr;
    const unsigned char *p = Window + (Pos - WinPos);
    Pos += num;
    return p;
}
