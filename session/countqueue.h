#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "dataproc.h"
#include "sessionreport.h"

// Counting an item does afresh over the whole store (a new analysis, new settings): on a
// long recording it takes longer than the event loop may wait.
class TCounting
{
public:
    virtual ~TCounting() = default;
    // Counts on for about `ms` (one step at least); true once the count is finished and shown.
    virtual bool CountStep(qint64 ms) = 0;
    // Drops what was being counted: the window is left as it was before the command.
    virtual void CancelCount() = 0;
    // Records counted so far, of the records to count.
    virtual std::uint64_t CountedRecords() const = 0;
    virtual std::uint64_t RecordsToCount() const = 0;
};

// Counts afresh the way a live count does, for about `ms` (one step at least): the store's
// first `limit` records, `step` more at a time, as if the recording had been read in that many
// refreshes; the store may grow meanwhile, and the count follows it. `countTo(n)` folds in the
// first n records (n = UINT32_MAX: every record, from now on). Returns true once complete.
// `stored()` is how many records the store holds now.
bool CountInSteps(std::uint32_t &limit, qint64 ms, std::uint32_t step, const std::function<std::uint32_t()> &stored,
    const std::function<void(std::uint32_t)> &countTo);

// Runs the counting of every item a slice at a time from the event loop, so that refreshes,
// repaints and keys go on meanwhile. GUI thread only; one per session. A command's counts start within what is left of
// its turn of the event loop: a short count is finished before the command returns. A command still counting after half
// a second shows its progress, and Esc cancels it.
class TCountQueue : public QObject
{
    Q_OBJECT
public:
    TCountQueue();

    // Counts `job` from now on; adding a job already counting leaves it in its place.
    void Add(TCounting *job);
    // Work that makes what is then counted (windows): ahead of every count, and begun at once
    // within the command's part of its turn, so that the windows it makes count after it.
    void AddFirst(TCounting *job);
    // A command that makes many windows calls this first: the part of its turn its counts may
    // take is then reckoned from its start, which the making of the windows has used already.
    void CommandStarts();
    // The job's owner is going: its count is dropped without a word.
    void Remove(TCounting *job);
    bool IsCounting() const { return !Jobs.empty(); }
    bool IsCounting(const TCounting *job) const;
    // Every count dropped: each window as it was before its command.
    void CancelAll();

    // How long counting goes on in one turn of the event loop (a command's own turn included:
    // with a repaint after it, well within the tenth of a second a user notices), how many
    // records a step counts before the clock is read again (about a millisecond's worth), and
    // after how long a command's counting shows its progress. Smaller in tests, to see slices.
    static constexpr qint64 kDefaultSliceMs = 40;
    static constexpr std::uint32_t kDefaultStepRecords = 1u << 16;
    static constexpr qint64 kDefaultProgressAfterMs = 500;
    void SetSliceMs(qint64 ms) { SliceMs = ms; }
    qint64 GetSliceMs() const { return SliceMs; }
    void SetStepRecords(std::uint32_t records) { Step = records; }
    std::uint32_t StepRecords() const { return Step; }
    void SetProgressAfterMs(qint64 ms) { ProgressAfterMs = ms; }
    qint64 GetProgressAfterMs() const { return ProgressAfterMs; }

Q_SIGNALS:
    // Progress of the counts once they have taken half a second, or an empty text when done.
    void Progress(const QString &text);

private:
    void Enqueue(TCounting *job, bool first);
    void Slice();
    void Report();
    void Done();

    std::vector<TCounting *> Jobs;
    QTimer SliceTimer;
    QElapsedTimer Turn; // since the first count of this turn of the event loop
    QElapsedTimer Command; // since the counts now running began
    qint64 SliceMs = kDefaultSliceMs;
    std::uint32_t Step = kDefaultStepRecords;
    qint64 ProgressAfterMs = kDefaultProgressAfterMs;
    std::uint64_t DoneRecords = 0; // of jobs finished since the counts began
    std::uint64_t DoneTotal = 0;
    bool Reported = false;
};
