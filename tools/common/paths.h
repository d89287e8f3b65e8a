#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class TPlxData;

namespace toolcli {

// Whether both paths name one existing file: the same device and inode, whatever the names,
// links or hard links that lead there.
bool SameFile(const std::string &a, const std::string &b);

// The bytes of a regular file of at most `largest` bytes, opened without waiting for a FIFO's
// writer or a device; else false with the problem ("is a folder", ...).
bool ReadRegularFile(
    const std::string &path, std::size_t largest, std::vector<unsigned char> &bytes, std::string &problem);

// Why a tool does not read the recording `store` was just asked to open at `path`, in the
// words every reader uses ("PATH: not a PLX recording ..."), with its exit status: 1 for a file
// that is no PLX recording (or no regular file), 2 for one missing, unreadable, or whose header
// is not whole. None when it is open.
struct RecordingRefusal {
    int Status = 2;
    std::string Text;
};
std::optional<RecordingRefusal> RefuseRecording(const TPlxData &store, const std::string &path);

} // namespace toolcli
