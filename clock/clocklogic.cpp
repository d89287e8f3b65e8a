#include "clocklogic.h"

#include <algorithm>

#include "longstream.h"
#include "plexon.h"

void TRecordingClock::Choose(const std::string &path)
{
    chFile = path;
    Seconds = 0;
    // Nothing of the previous file's header may carry over to a file not read yet.
    ADFreq = 1;
    LastFilePos = 0;
    HeaderRead = false;
    ReadExtent = 0;
    DamageAt = 0;
    RefusalSaid = false;
    longstream s(chFile.c_str(), longstream::kShareReadWrite);
    ReadHeader(s);
}

bool TRecordingClock::ReadHeader(longstream &s)
{
    PL_FileHeader header;
    // A recording just created may not have its whole header yet, and a rate that is not
    // positive must never become the divisor: both wait for a later tick.
    Header = CheckFileHeader(s, header);
    if (Header.What != PlxHeaderCheck::State::Whole)
        return false;
    ADFreq = static_cast<std::uint32_t>(header.ADFrequency);
    LastFilePos = header.DataStart();
    Plausible = header.PlausibleWaveformBytes();
    HeaderRead = true;
    return true;
}

bool TRecordingClock::Tick()
{
    if (chFile.empty())
        return false;
    longstream s(chFile.c_str(), longstream::kShareReadWrite);
    if (s.bad())
        return false;
    const std::uint64_t length = FileLength(s);
    if (HeaderRead && length < ReadExtent) {
        // The file shrank below what was read: a new recording under the same name. Follow
        // it from its start rather than read its blocks from the old position.
        Seconds = 0;
        ADFreq = 1;
        LastFilePos = 0;
        HeaderRead = false;
        ReadExtent = 0;
        DamageAt = 0;
    }
    if (!HeaderRead && !ReadHeader(s)) {
        // A file that is no PLX recording is said once; it is looked at again at every tick.
        const bool refused = Header.Refused();
        if (refused && !RefusalSaid) {
            RefusalSaid = true;
            throw xmsg(chFile + ": " + HeaderProblemText(Header));
        }
        RefusalSaid = refused;
        return true; // followed, but nothing to show yet
    }
    RefusalSaid = false;

    // Only the last block decides, so the division is made once per pass, not per block.
    std::uint64_t lastStamp = 0;
    bool any = false;
    const PlxPassResult r = PlxPass(
        s, LastFilePos, length,
        [&](const PL_DataBlockHeader &h) {
            lastStamp = h.Timestamp40();
            any = true;
            return true;
        },
        kEndMargin, Plausible);
    if (any)
        Seconds = static_cast<std::int64_t>(lastStamp / ADFreq);
    LastFilePos = r.Pos;
    // Waveform words may reach past the end of a growing file: only what exists was read.
    ReadExtent = std::max(ReadExtent, std::min(r.Pos, length));
    if (r.Damaged && r.Pos != DamageAt) {
        DamageAt = r.Pos;
        throw xmsg(chFile + ": " + DamageText(r.Pos, length - r.Pos));
    }
    return true;
}
