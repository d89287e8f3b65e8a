/*
 * Derives one state from the store after a read, comparing its file name, length and generation
 * with those of the previous call.
 */
#include "recordingwatch.h"

#include "dataproc.h"

TRecordingWatch::State TRecordingWatch::Look(const TPlxData &store, std::uint64_t nowMs)
{
    // Another file name starts from Quiet, so its refusal is new even right after a refused file.
    const State before = File == store.GetFile() ? Latest : State::Quiet;
    File = store.GetFile();
    State now = State::Quiet;
    if (File.empty()) {
        Open = false;
    } else if (store.GetLastFilePos() == TPlxData::kUnreadable) {
        Open = false;
        const PlxHeaderCheck &check = store.HeaderCheck();
        // A path that is no regular file is a read error, which the refresh reports itself.
        if (check.What != PlxHeaderCheck::State::NotRegular)
            now = check.Refused() ? State::Refused : State::Waiting;
    } else {
        if (!Open || store.GetFileLength() != Length || store.Generation() != Generation) {
            Open = true;
            Length = store.GetFileLength();
            Generation = store.Generation();
            GrewAt = nowMs;
        }
        // Growth seen at 5000 gives Stopped from 15000 on; the first test keeps an earlier nowMs
        // from wrapping the unsigned difference.
        if (nowMs >= GrewAt && nowMs - GrewAt >= kStoppedAfterMs)
            now = State::Stopped;
    }
    Fresh = now == State::Refused && before != State::Refused;
    Latest = now;
    return now;
}
