#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace toolcli {

// Whether both paths name one existing file: the same device and inode, whatever the names,
// links or hard links that lead there.
bool SameFile(const std::string &a, const std::string &b);

// The bytes of a regular file of at most `largest` bytes, opened without waiting for a FIFO's
// writer or a device; else false with the problem ("is a folder", ...).
bool ReadRegularFile(
    const std::string &path, std::size_t largest, std::vector<unsigned char> &bytes, std::string &problem);

} // namespace toolcli
