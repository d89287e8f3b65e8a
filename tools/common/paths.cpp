/*
 * File checks that report failure as text or a status rather than by throwing. They compare two
 * paths by identity, load a bounded regular file into memory, and explain why a recording store
 * did not open.
 */
#include "paths.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "dataproc.h"
#include "longstream.h"

namespace toolcli {

bool SameFile(const std::string &a, const std::string &b)
{
    // If either stat fails the answer is false, so a path that does not exist yet matches nothing,
    // not even itself.
    struct stat x {
    }, y {};
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

bool ReadRegularFile(
    const std::string &path, std::size_t largest, std::vector<unsigned char> &bytes, std::string &problem)
{
    int error = 0;
    const int fd = OpenRegularFile(path.c_str(), error);
    if (fd < 0) {
        struct stat st {
        };
        // The open error only tells that the file is not regular; a second stat picks out the
        // folder.
        problem = error != kNotRegularFile                          ? "cannot be opened"
            : ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? "is a folder, not a file"
                                                                    : "is not a regular file";
        return false;
    }
    bytes.clear();
    unsigned char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal has failed to deliver nothing but time, so it is tried
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            if (n < 0)
                problem = "cannot be read";
            return n == 0;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
        // Checked after each chunk, so memory use exceeds the limit by at most one 64 KiB buffer
        // and a file of exactly the limit passes. On this failure or a read error, bytes keeps
        // what was read so far.
        if (bytes.size() > largest) {
            ::close(fd);
            problem = "is larger than " + std::to_string(largest >> 20) + " MiB";
            return false;
        }
    }
}

std::optional<RecordingRefusal> RefuseRecording(const TPlxData &store, const std::string &path)
{
    // Relies on the store having just tried to open this path, since only its state is examined
    // here.
    if (store.GetLastFilePos() != TPlxData::kUnreadable)
        return std::nullopt;
    const PlxHeaderCheck &check = store.HeaderCheck();
    return RecordingRefusal {check.Refused() ? 1 : 2, path + ": " + HeaderProblemText(check)};
}

} // namespace toolcli
