#include "overviewitem.h"

#include <algorithm>
#include <utility>

#include "analysisitem.h"
#include "dataproc.h"
#include "session.h"

namespace {

// The overview's settings ignore the channel and unit.
AnalysisSettings WithoutUnit(AnalysisSettings s)
{
    s.Channel = analysis_limits::kDefaultChannel;
    s.Unit = analysis_limits::kDefaultUnit;
    return s;
}

} // namespace

TOverviewItem::TOverviewItem(TSession &session, AnalysisSettings defaults)
    : QObject(&session), Owner(session), Own(WithoutUnit(std::move(defaults))),
      Units(std::make_unique<TUnitOverview>(session.Store()))
{
    Units->SetAnalysis(Own);
}

TOverviewItem::~TOverviewItem()
{
    Owner.Counts().Remove(this);
}

void TOverviewItem::ViewHidden()
{
    if (Behind)
        CancelCount(); // shown again, it starts over
}

void TOverviewItem::ViewShown()
{
    // Hidden, it read nothing. More than a step's worth since then is counted afresh in slices,
    // as new conditions are; conditions set while hidden are taken by the refresh below.
    const std::uint32_t stored = Owner.Store().GetTotalRead();
    if (!Next.Running() && stored - std::min(stored, Units->TotalRead()) > Owner.Counts().StepRecords()) {
        Behind = true;
        OwnBefore = Own;
        StartCount(Settings());
        return;
    }
    Refresh(true);
}

void TOverviewItem::Refresh(bool publish)
{
    if (!IsShown())
        return; // a hidden overview costs nothing; shown again, it reads what came meanwhile
    FollowSource();
    if (!Behind) // else what came meanwhile is being counted, and the table waits for it
        Owner.Report().Guard([this] { Units->Update(); });
    if (publish)
        Q_EMIT Published();
}

void TOverviewItem::Replace(std::unique_ptr<TUnitOverview> units)
{
    std::unique_ptr<TUnitOverview> old = std::exchange(Units, std::move(units));
    Q_EMIT UnitsReplaced();
}

void TOverviewItem::Restart()
{
    if (TUnitOverview *next = Next.Counting()) {
        // Another recording: what was being counted starts again on it.
        StartCount(next->Analysis());
    }
    auto units = std::make_unique<TUnitOverview>(Owner.Store());
    units->SetAnalysis(Units->Analysis());
    Replace(std::move(units));
    Refresh(true);
}

std::uint64_t TOverviewItem::RecordsToCount() const
{
    return Owner.Store().GetTotalRead();
}

bool TOverviewItem::CountStep(qint64 ms)
{
    if (!Next.Running())
        return true;
    bool failed = false;
    std::unique_ptr<TUnitOverview> counted
        = Next.Step(ms, Owner.Counts().StepRecords(), Owner.Store(), Owner.Report(), failed);
    if (failed) {
        CancelCount(); // reported; the table keeps what it showed
        return true;
    }
    if (!counted)
        return false;
    Behind = false;
    Replace(std::move(counted));
    Q_EMIT Published();
    return true;
}

void TOverviewItem::CancelCount()
{
    Owner.Counts().Remove(this);
    if (!Next.Running())
        return;
    Next.Cancel();
    Own = OwnBefore;
    // Following an item, the next refresh follows what that item has now.
    if (Behind) {
        Behind = false;
        Q_EMIT HideWanted(); // hidden, as before it was shown
    }
}

AnalysisSettings TOverviewItem::Settings() const
{
    if (const TAnalysisItem *source = Following.data())
        return WithoutUnit(source->Settings());
    return Own;
}

void TOverviewItem::Apply(const AnalysisSettings &settings)
{
    const AnalysisSettings s = WithoutUnit(settings);
    const std::optional<AnalysisSettings> &asked = Next.Running() ? Next.Counting()->Analysis() : Units->Analysis();
    if (asked && *asked == s)
        return;
    if (Next.Running() && !Behind && Units->Analysis() && *Units->Analysis() == s) {
        // Back to what the table shows: nothing left to count.
        Owner.Counts().Remove(this);
        Next.Cancel();
        return;
    }
    if (!IsShown()) {
        // Hidden, it counts nothing: shown again, it takes these conditions then.
        Owner.Counts().Remove(this);
        Next.Cancel();
        return;
    }
    StartCount(s);
}

// Counts these conditions afresh from the event loop; a count already queued starts over in
// its place.
void TOverviewItem::StartCount(std::optional<AnalysisSettings> settings)
{
    auto next = std::make_unique<TUnitOverview>(Owner.Store());
    next->SetAnalysis(std::move(settings));
    Next.Start(std::move(next));
    Owner.Counts().Add(this);
}

void TOverviewItem::SetOwnSettings(const AnalysisSettings &settings)
{
    if (!Next.Running())
        OwnBefore = Own;
    Own = WithoutUnit(settings);
    if (!Following)
        Apply(Own);
}

void TOverviewItem::SetSource(TAnalysisItem *item)
{
    Following = item;
    Follows = item != nullptr;
    Apply(Settings());
}

void TOverviewItem::FollowSource()
{
    if (Follows && !Following) {
        Follows = false;
        Q_EMIT SourceLost();
    }
    Apply(Settings());
}
