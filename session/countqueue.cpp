#include "countqueue.h"

#include <QCoreApplication>
#include <algorithm>
#include <limits>

TCountQueue::TCountQueue()
{
    SliceTimer.setObjectName(QStringLiteral("countSlice"));
    SliceTimer.setSingleShot(true);
    SliceTimer.setInterval(0);
    connect(&SliceTimer, &QTimer::timeout, this, &TCountQueue::Slice);
}

bool TCountQueue::IsCounting(const TCounting *job) const
{
    return std::find(Jobs.begin(), Jobs.end(), job) != Jobs.end();
}

void TCountQueue::Add(TCounting *job)
{
    Enqueue(job, false);
}

void TCountQueue::AddFirst(TCounting *job)
{
    Enqueue(job, true);
}

void TCountQueue::Enqueue(TCounting *job, bool first)
{
    if (IsCounting(job))
        return;
    if (Jobs.empty()) {
        Command.start();
        DoneRecords = DoneTotal = 0;
    }
    CommandStarts();
    // A command's own turn has other work besides (its windows made, laid out and painted): its
    // counting takes half a slice.
    const qint64 left = SliceMs / 2 - Turn.elapsed();
    if (first) {
        // Queued before its step, so that what the step makes queues behind it.
        Jobs.push_back(job);
        std::rotate(Jobs.begin(), Jobs.end() - 1, Jobs.end());
        if (left > 0 && job->CountStep(left)) {
            Remove(job);
            return;
        }
    } else {
        if (left > 0 && Jobs.empty() && job->CountStep(left))
            return;
        Jobs.push_back(job);
    }
    SliceTimer.start();
}

void TCountQueue::CommandStarts()
{
    if (Turn.isValid())
        return;
    // The turn ends when the event loop has its turn again; the commands of this one share its
    // budget, so that sixteen new windows do not take sixteen budgets.
    Turn.start();
    QTimer::singleShot(0, this, [this] { Turn.invalidate(); });
}

void TCountQueue::Remove(TCounting *job)
{
    const auto it = std::find(Jobs.begin(), Jobs.end(), job);
    if (it == Jobs.end())
        return;
    Jobs.erase(it);
    if (Jobs.empty())
        Done();
}

void TCountQueue::Slice()
{
    Turn.start();
    // The oldest first: each window shows its finished picture as soon as it can.
    bool first = true;
    while (!Jobs.empty() && (first || Turn.elapsed() < SliceMs)) {
        first = false;
        TCounting *job = Jobs.front();
        const std::uint64_t total = job->RecordsToCount();
        if (!job->CountStep(SliceMs - Turn.elapsed()))
            continue;
        const auto it = std::find(Jobs.begin(), Jobs.end(), job);
        if (it != Jobs.end())
            Jobs.erase(it);
        DoneRecords += total;
        DoneTotal += total;
    }
    Turn.invalidate();
    if (Jobs.empty()) {
        Done();
        return;
    }
    Report();
    SliceTimer.start();
}

void TCountQueue::Report()
{
    if (Command.elapsed() < ProgressAfterMs)
        return;
    std::uint64_t done = DoneRecords, total = DoneTotal;
    for (const TCounting *job : Jobs) {
        done += job->CountedRecords();
        total += job->RecordsToCount();
    }
    const double percent = total ? 100.0 * static_cast<double>(done) / static_cast<double>(total) : 0.0;
    Reported = true;
    Q_EMIT Progress(tr("集計中… %1% (Esc で中止)").arg(std::min(percent, 100.0), 0, 'f', 0));
}

void TCountQueue::Done()
{
    SliceTimer.stop();
    if (Reported) {
        Reported = false;
        Q_EMIT Progress(QString());
    }
}

void TCountQueue::CancelAll()
{
    if (Jobs.empty())
        return;
    const std::vector<TCounting *> jobs = std::move(Jobs);
    Jobs.clear();
    for (TCounting *job : jobs)
        job->CancelCount();
    Done();
}

bool CountInSteps(std::uint32_t &limit, qint64 ms, std::uint32_t step, const std::function<std::uint32_t()> &stored,
    const std::function<void(std::uint32_t)> &countTo)
{
    QElapsedTimer clock;
    clock.start();
    bool complete = false;
    do {
        const std::uint32_t total = stored();
        limit = total - limit > step ? limit + step : total;
        complete = limit == total;
        countTo(complete ? std::numeric_limits<std::uint32_t>::max() : limit);
    } while (!complete && clock.elapsed() < ms);
    return complete;
}
