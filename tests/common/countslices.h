#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include "countqueue.h"

// How the counting goes in a test. Most tests check the numbers a command leaves: their counts
// finish within the command, whatever the machine's speed. Tests of the slices themselves ask
// for small ones.

// Every count of the queue finishes within the command that starts it.
inline void CountAtOnce(TCountQueue &queue)
{
    queue.SetSliceMs(qint64 {1} << 50);
}

// Until nothing is counting on `queue` any more; false if something still is after ten seconds.
inline bool Counted(const TCountQueue &queue)
{
    QElapsedTimer t;
    t.start();
    while (queue.IsCounting() && t.elapsed() < 10000)
        QCoreApplication::processEvents();
    return !queue.IsCounting();
}

// A step of a few records a turn of the event loop, and progress shown at once, so that a short
// test recording takes many turns; as before when it goes.
class SmallSlices
{
public:
    explicit SmallSlices(TCountQueue &queue)
        : Queue(queue), Slice(queue.GetSliceMs()), Step(queue.StepRecords()), Progress(queue.GetProgressAfterMs())
    {
        Queue.SetSliceMs(0);
        Queue.SetStepRecords(50);
        Queue.SetProgressAfterMs(0);
    }
    ~SmallSlices()
    {
        Queue.SetSliceMs(Slice);
        Queue.SetStepRecords(Step);
        Queue.SetProgressAfterMs(Progress);
    }
    SmallSlices(const SmallSlices &) = delete;
    SmallSlices &operator=(const SmallSlices &) = delete;

private:
    TCountQueue &Queue;
    qint64 Slice;
    std::uint32_t Step;
    qint64 Progress;
};
