#pragma once

#include <cstdint>
#include <string>

#include "plexon.h"

// The recording clock without its window: which file it follows, where the next tick
// reads on, and the whole seconds of the last block read. The window only calls Choose
// and Tick and shows GetSeconds.
class TRecordingClock
{
public:
    // Follows `path` from its data start and shows nothing until a block arrives. A file
    // that cannot be opened, is shorter than its header or is refused is kept as the
    // choice: its header is read again at every tick until it is a recording's.
    void Choose(const std::string &path);

    // One pass over the blocks appended since the previous tick, with no cap on their
    // number. True when the file could be opened, so the caller repaints, even when
    // nothing new arrived. An unknown block type throws xmsg and leaves the position,
    // so every following tick meets the same block again. A damaged block (PlxPass) stops
    // every tick before it and throws xmsg once, naming its offset. A file that is no PLX
    // recording (its magic number, or a whole header without a positive rate) throws xmsg once,
    // "FILE: not a PLX recording ...", and is looked at again at every tick.
    bool Tick();

    // Whole seconds of the last block read: its whole 40-bit time stamp over the A/D rate,
    // so the clock neither turns negative after 2^31 ticks nor restarts after 2^32.
    std::int64_t GetSeconds() const { return Seconds; }
    std::uint32_t GetADFreq() const { return ADFreq; }
    std::uint64_t GetLastFilePos() const { return LastFilePos; }
    const std::string &GetFile() const { return chFile; }
    bool HasHeader() const { return HeaderRead; }

private:
    bool ReadHeader(longstream &s);

    // 64 bits: a 40-bit time stamp over a low A/D rate does not fit in 32.
    std::int64_t Seconds = 0;
    std::uint32_t ADFreq = 1;
    std::uint64_t LastFilePos = 0;
    std::string chFile;
    std::uint64_t ReadExtent = 0; // furthest byte of the file read so far
    std::uint32_t Plausible = 0; // waveform bytes of a sound block (PL_FileHeader)
    std::uint64_t DamageAt = 0; // the damaged block reported, 0 for none
    bool HeaderRead = false;
    PlxHeaderCheck Header; // as the latest look at the header found it
    bool RefusalSaid = false;
};
