#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "plexon.h"

// The one pass over a growing PLX file that a store makes at each Update, from where the last
// one stopped, and the rule that tells another recording put under the same name: a file that
// shrank below what had been read with those bytes gone, or whose bytes already read changed,
// is a new recording, and the store starts over on it (a new generation).
//
// Threads: one thread (the store's) calls every member. A pass that stopped at its cap leaves
// its stream reading ahead on the stream's own threads until the next pass (longstream's
// contract); they fill only the stream's windows, and nothing of this object is shared.
class TRecordingPass
{
public:
    static constexpr std::uint64_t kUnreadable = ~std::uint64_t {0};

    TRecordingPass();
    ~TRecordingPass();
    TRecordingPass(const TRecordingPass &) = delete;
    TRecordingPass &operator=(const TRecordingPass &) = delete;

    // Makes the stream and its read-ahead threads now, so that a catch-up allocates nothing.
    void Prepare();
    // Lets the stream and its threads go.
    void Release();
    // Opens `path` as a new recording: its header read and its first bytes kept. A new
    // generation starts when the store `held` records of the one before. False when the file
    // cannot be read yet or has no complete header with a positive rate (LastPos() is then
    // kUnreadable); HeaderCheck() says which.
    bool Open(std::string path, bool held);
    const PlxHeaderCheck &HeaderCheck() const { return Header; }
    // Before each Update: no restart and no read error yet.
    void Begin()
    {
        Restarted = false;
        Errno = 0;
    }
    void NoteRestart() { Restarted = true; }

    // Opens the recording for a pass, or keeps the stream a pass that stopped at its cap left
    // reading ahead, and after the pass keeps it reading ahead again or closes it. Drop is for
    // a pass ended by an exception.
    void OpenStream();
    void Settle();
    void Drop()
    {
        Kept = false;
        Settle();
    }

    enum class Look { Read, Wait, Replaced };
    // Looks at the open file before a pass: Wait when it cannot be read now (the errno kept,
    // but a missing file is waited for) or its reported size lags what was read; Replaced when
    // another recording has taken its name and `mayRestart`.
    Look LookAt(bool mayRestart);
    // The pass from where the last one stopped, each block handed to `onBlock` (as PlxPass);
    // a long pass first turns on reading ahead. True when it stopped with blocks waiting.
    template<class OnBlock>
    bool Read(OnBlock &&onBlock, bool longPass)
    {
        if (longPass)
            Stream->readahead(true); // mapped, or copied on two other threads
        const PlxPassResult r = PlxPass(*Stream, LastFilePos, Length, onBlock, EndMargin, Plausible);
        Passed(r);
        return r.Stopped;
    }

    const std::string &File() const { return Path; }
    std::uint64_t LastPos() const { return LastFilePos; }
    std::uint32_t ADFreq() const { return Freq; }
    std::uint64_t FileLength() const { return SeenLength; }
    bool WasRestarted() const { return Restarted; }
    int ReadError() const { return Errno; }
    // Where a damaged block stopped the passes of this recording (PlxPass), else kUnreadable;
    // every pass stops there again, and nothing after it is read.
    std::uint64_t DamagedAt() const { return Damage; }
    std::uint64_t Generation() const { return Generations; }
    void SetEndMargin(std::uint64_t margin) { EndMargin = margin; }

private:
    bool SameRecording();
    void MarkRead();
    void TakeTailMark(std::uint64_t at);
    void Passed(const PlxPassResult &r);

    std::string Path;
    // The stream of the latest pass, kept open, and reading ahead, for the next while a
    // catch-up goes on.
    std::unique_ptr<longstream> Stream;
    bool Kept = false;
    std::uint64_t LastFilePos = 0;
    std::uint32_t Freq = 1;
    std::uint64_t SeenLength = 0; // file length at the latest pass
    std::uint64_t Length = 0; // file length the pass under way reads to
    std::uint64_t ReadExtent = 0; // furthest byte of the file that has been read
    std::uint64_t EndMargin = kEndMargin;
    bool Restarted = false;
    int Errno = 0;
    std::uint64_t Generations = 0;
    std::uint32_t Plausible = 2 * kRigBlockWords; // waveform bytes of a sound block
    std::uint64_t Damage = kUnreadable;
    PlxHeaderCheck Header;

    // Bytes an append-only recording never changes once written, kept as they were read, so
    // that another recording which has already grown past the old length is told apart: the
    // header's fields up to the waveform rate (the counts and the last time stamp after them
    // are rewritten when a recording ends), the first data block, and the 16 bytes before the
    // furthest byte read.
    static constexpr std::uint32_t kHeadMarkSize = 192;
    static constexpr std::uint32_t kBlockMarkSize = 16;
    std::uint64_t DataStartPos = 0;
    std::array<unsigned char, kHeadMarkSize> HeadMark {};
    std::array<unsigned char, kBlockMarkSize> FirstBlockMark {};
    std::array<unsigned char, kBlockMarkSize> TailMark {};
    bool HeadMarked = false;
    bool FirstBlockMarked = false;
    std::uint64_t TailMarkAt = 0; // 0: none yet
    // The tail mark could not be read after a pass: a failed read is looked at again, a file
    // already shorter than what was read is another recording.
    bool TailMarkMissing = false;
    bool TailGone = false;
};
