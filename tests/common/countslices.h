#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include "countqueue.h"

// How the windows' counting goes in a test. Most tests check the numbers a command leaves: their
// counts finish within the command, whatever the machine's speed. Tests of the slices themselves
// ask for small ones.

// Every count finishes within the command that starts it.
inline void CountAtOnce()
{
    TCountQueue::Instance().SetSliceMs(qint64 {1} << 50);
}

// Until no window is counting any more; false if one still is after ten seconds.
inline bool Counted()
{
    QElapsedTimer t;
    t.start();
    while (TCountQueue::Instance().IsCounting() && t.elapsed() < 10000)
        QCoreApplication::processEvents();
    return !TCountQueue::Instance().IsCounting();
}

// A step of a few records a turn of the event loop, and progress shown at once, so that a short
// test recording takes many turns; as before when it goes.
class SmallSlices
{
public:
    SmallSlices()
        : Slice(TCountQueue::Instance().GetSliceMs()), Step(TCountQueue::Instance().StepRecords()),
          Progress(TCountQueue::Instance().GetProgressAfterMs())
    {
        TCountQueue::Instance().SetSliceMs(0);
        TCountQueue::Instance().SetStepRecords(50);
        TCountQueue::Instance().SetProgressAfterMs(0);
    }
    ~SmallSlices()
    {
        TCountQueue::Instance().SetSliceMs(Slice);
        TCountQueue::Instance().SetStepRecords(Step);
        TCountQueue::Instance().SetProgressAfterMs(Progress);
    }
    SmallSlices(const SmallSlices &) = delete;
    SmallSlices &operator=(const SmallSlices &) = delete;

private:
    qint64 Slice;
    std::uint32_t Step;
    qint64 Progress;
};
