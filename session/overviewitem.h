#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "analysis.h"
#include "analysisitem.h"
#include "countqueue.h"
#include "recount.h"
#include "unitoverview.h"

class TSession;

// The unit table of the session: every unit with a spike so far, its rate and its response to a
// set of conditions (its own, or those of an analysis item it follows). While its view is hidden
// it reads nothing; shown again, it reads what came meanwhile. New conditions are counted afresh
// in slices: the table shows what it had until the new count is complete. GUI thread only.
class TOverviewItem : public QObject, public TCounting
{
    Q_OBJECT
public:
    // `defaults` are its own conditions until others are given.
    TOverviewItem(TSession &session, AnalysisSettings defaults);
    ~TOverviewItem() override;

    // Whether its view is hidden now, asked at every refresh (none: it reads at every one).
    void SetViewHidden(std::function<bool()> hidden) { Hidden = std::move(hidden); }
    bool IsShown() const { return !Hidden || !Hidden(); }
    // Its view was shown: it reads what came while hidden. Or hidden: a count of that is dropped.
    void ViewShown();
    void ViewHidden();
    // After the store has read: takes the new records in when shown; `publish` also has the
    // view show them (a catch-up step may leave that to a later one).
    void Refresh(bool publish = true);
    // Another recording: the table starts over.
    void Restart();

    // Its own conditions and settings, and the analysis item it follows instead (none: its own).
    const AnalysisSettings &OwnSettings() const { return Own; }
    void SetOwnSettings(const AnalysisSettings &settings);
    TAnalysisItem *Source() const { return Following.data(); }
    void SetSource(TAnalysisItem *item);
    // The settings the table is computed with, or is being counted with.
    AnalysisSettings Settings() const;
    bool IsCounting() const { return Next.Running(); }

    bool CountStep(qint64 ms) override;
    void CancelCount() override;
    std::uint64_t CountedRecords() const override { return Next.Counted(); }
    std::uint64_t RecordsToCount() const override;

    const TUnitOverview &Overview() const { return *Units; }

Q_SIGNALS:
    // The table has new rows to show.
    void Published();
    // The table is another one now (the old one goes after this signal): the view shows it.
    void UnitsReplaced();
    // The analysis item it followed has gone: it follows its own conditions again.
    void SourceLost();
    // A count begun as the view was shown was cancelled: the view hides again, as before.
    void HideWanted();

private:
    // The followed item's settings, or its own when that item has gone.
    void FollowSource();
    void Apply(const AnalysisSettings &settings);
    void StartCount(std::optional<AnalysisSettings> settings);
    void Replace(std::unique_ptr<TUnitOverview> units);

    TSession &Owner;
    AnalysisSettings Own;
    QPointer<TAnalysisItem> Following;
    bool Follows = false; // it was given an item to follow
    std::function<bool()> Hidden;
    std::unique_ptr<TUnitOverview> Units; // what the table shows
    // The overview counting new conditions; none when the table shows the conditions asked
    // for. Own as it was before them, for a cancel.
    TRecount<TUnitOverview> Next;
    AnalysisSettings OwnBefore;
    // Shown after a long while hidden, or with conditions set while hidden: the table is behind
    // the store, and Next counts it afresh in slices, while the table shows what it had.
    bool Behind = false;
};
