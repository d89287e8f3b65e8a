#include "longstream.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

longstream::longstream(const char *path, std::uint32_t share) : dwShareMode(share)
{
    // Read only, existing files only: the stream never creates or writes the recording.
    // POSIX has no share modes; the writer goes on appending while we read.
    do {
        hFile = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (hFile < 0 && errno == EINTR);
}

longstream::~longstream()
{
    close();
}

void longstream::close()
{
    if (hFile >= 0)
        ::close(hFile);
    hFile = -1;
    WinLen = 0;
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
        ssize_t got;
        if (num >= kWindowSize) {
            // Large reads go straight to the caller's buffer.
            do {
                got = ::pread(hFile, buf, num, static_cast<off_t>(Pos));
            } while (got < 0 && errno == EINTR);
            if (got <= 0)
                return *this;
            const auto n = static_cast<std::uint32_t>(got);
            buf += n;
            num -= n;
            Pos += n;
            continue;
        }
        do {
            got = ::pread(hFile, Window, kWindowSize, static_cast<off_t>(Pos));
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            // At or past the end: nothing read, the caller's bytes keep their contents.
            WinLen = 0;
            return *this;
        }
        WinPos = Pos;
        WinLen = static_cast<std::uint32_t>(got);
    }
    return *this;
}

const unsigned char *longstream::ViewSlow(std::uint32_t num)
{
    if (hFile < 0 || num > kWindowSize)
        return nullptr;
    ssize_t got;
    do {
        got = ::pread(hFile, Window, kWindowSize, static_cast<off_t>(Pos));
    } while (got < 0 && errno == EINTR);
    WinPos = Pos;
    WinLen = got > 0 ? static_cast<std::uint32_t>(got) : 0;
    if (num > WinLen)
        return nullptr;
    Pos += num;
    return Window;
}
