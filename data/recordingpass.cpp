#include "recordingpass.h"

#include <algorithm>
#include <cerrno>

TRecordingPass::TRecordingPass() = default;
TRecordingPass::~TRecordingPass() = default;

void TRecordingPass::Prepare()
{
    if (!Stream) {
        Stream = std::make_unique<longstream>();
        Stream->readahead(true);
        Stream->readahead(false);
    }
}

void TRecordingPass::Release()
{
    Stream.reset();
    Kept = false;
}

bool TRecordingPass::Open(std::string path, bool held)
{
    // Readers hold records only of a recording something was read from; a file that cannot be
    // opened yet, tried again at each refresh, starts nothing over.
    if (held)
        ++Generations;
    Kept = false;
    HeadMarked = FirstBlockMarked = false;
    TailMarkAt = 0;
    TailMarkMissing = TailGone = false;
    Damage = kUnreadable;
    Errno = 0;
    Path = std::move(path);

    // A recording that has just been created may not have its whole header yet, and a
    // zero rate must never reach the time computation: both wait like an unopenable file.
    longstream in(Path.c_str(), longstream::kShareReadWrite);
    PL_FileHeader header;
    Header = CheckFileHeader(in, header);
    if (Header.What != PlxHeaderCheck::State::Whole) {
        if (Header.What == PlxHeaderCheck::State::NotRegular)
            Errno = kNotRegularFile; // refused, and reported as a read error
        LastFilePos = kUnreadable;
        return false;
    }
    Freq = static_cast<std::uint32_t>(header.ADFrequency);
    Plausible = header.PlausibleWaveformBytes();
    LastFilePos = DataStartPos = header.DataStart();
    HeadMarked = in.readat(0, HeadMark.data(), kHeadMarkSize) == kHeadMarkSize;
    SeenLength = ::FileLength(in);
    ReadExtent = std::min(LastFilePos, SeenLength);
    return true;
}

// An Update that stopped at its cap leaves its stream open and reading ahead, so that a
// catch-up's next windows are copied on other cores while the caller takes in the records
// just stored. Another file put in the recording's place is opened afresh, as is the
// recording at each Update of a live view, which reads little.
void TRecordingPass::OpenStream()
{
    if (!Stream) // made when the file was opened, unless the memory was released since
        Stream = std::make_unique<longstream>();
    if (!Kept || !Stream->names(Path.c_str())) {
        Stream->readahead(false);
        Stream->open(Path.c_str(), longstream::kShareReadWrite);
    }
    Kept = false;
}

void TRecordingPass::Settle()
{
    if (Kept) {
        Stream->readahead(true);
    } else {
        Stream->close();
        Stream->readahead(false);
    }
}

TRecordingPass::Look TRecordingPass::LookAt(bool mayRestart)
{
    longstream &s = *Stream;
    if (s.bad()) {
        if (s.error() != ENOENT)
            Errno = s.error();
        return Look::Wait;
    }
    Length = ::FileLength(s);
    // Changed in what we had read, or shrunk below it with those bytes gone: a new recording
    // under the same name. Once started over on it, this Update takes it as it stands. A look
    // that failed tells nothing: it is made again at the next Update.
    const bool same = SameRecording();
    if (s.error() != 0) {
        Errno = s.error();
        return Look::Wait;
    }
    if (mayRestart && !same) {
        s.close();
        return Look::Replaced;
    }
    // Shorter than what was read, yet every byte read is still there: the size a share reports
    // lags its data. Nothing is read until it has caught up.
    if (Length < ReadExtent)
        return Look::Wait;
    return Look::Read;
}

// Whether the bytes kept as they were read are still there. A few small reads at each
// refresh, next to a pass that reads everything new.
bool TRecordingPass::SameRecording()
{
    const longstream &s = *Stream;
    std::array<unsigned char, kHeadMarkSize> now;
    if (HeadMarked && (s.readat(0, now.data(), kHeadMarkSize) != kHeadMarkSize || now != HeadMark))
        return false;
    const auto same = [&](std::uint64_t at, const std::array<unsigned char, kBlockMarkSize> &mark) {
        return s.readat(at, now.data(), kBlockMarkSize) == kBlockMarkSize
            && std::equal(mark.begin(), mark.end(), now.begin());
    };
    if (FirstBlockMarked && !same(DataStartPos, FirstBlockMark))
        return false;
    if (TailMarkMissing && !TailGone)
        TakeTailMark(TailMarkAt); // a look-up that failed with an error is made again
    if (TailMarkMissing)
        return !TailGone;
    return TailMarkAt == 0 || same(TailMarkAt, TailMark);
}

// Keeps the first block once it has been read, and the bytes before the furthest one read.
void TRecordingPass::MarkRead()
{
    const longstream &s = *Stream;
    if (ReadExtent < DataStartPos || ReadExtent - DataStartPos < kBlockMarkSize)
        return;
    if (!FirstBlockMarked)
        FirstBlockMarked = s.readat(DataStartPos, FirstBlockMark.data(), kBlockMarkSize) == kBlockMarkSize;
    const std::uint64_t at = ReadExtent - kBlockMarkSize;
    if (at != TailMarkAt || TailMarkMissing)
        TakeTailMark(at);
}

// A look-up of the mark that failed is no "no mark": the bytes read may be gone already.
void TRecordingPass::TakeTailMark(std::uint64_t at)
{
    TailMarkAt = at;
    TailMarkMissing = Stream->readat(at, TailMark.data(), kBlockMarkSize) != kBlockMarkSize;
    TailGone = TailMarkMissing && ::FileLength(*Stream) < at + kBlockMarkSize;
}

void TRecordingPass::Passed(const PlxPassResult &r)
{
    const longstream &s = *Stream;
    // A read that failed ends the pass before the block it was to read: the blocks before it
    // are whole, and the next Update goes on from there.
    Errno = s.error();
    LastFilePos = r.Pos;
    if (r.Damaged)
        Damage = r.Pos;
    SeenLength = Length;
    ReadExtent = std::max(ReadExtent, std::min(r.Pos, Length));
    MarkRead();
    // A failed read is tried again on a stream opened afresh: a share's handle may have gone stale.
    Kept = r.Stopped && s.error() == 0;
}
