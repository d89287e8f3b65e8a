#pragma once

#include <QDockWidget>
#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

#include "analysis.h"
#include "countqueue.h"
#include "unitoverview.h"

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QMdiArea;
class QPushButton;
class QTableView;
class TAnalysisWindow;
class TPlxData;
class TUnitOverviewFilter;
class TUnitOverviewModel;

// The unit overview panel: every unit with a spike so far, its rate and its response to a set of
// conditions (its own, or those of an analysis window it follows), sortable and filtered by
// response, significance and channel. A row opens a viewer window; the selected rows open
// analysis windows; its menu saves its numbers. While hidden it reads nothing; shown again, it
// reads what came meanwhile. New conditions are counted afresh in slices: the table shows what it
// had until the new count is complete.
class TUnitOverviewDock : public QDockWidget, public TCounting
{
    Q_OBJECT
public:
    // Reads `store`; lists the analysis windows of `area`. `defaults` are its own conditions
    // until others are given.
    TUnitOverviewDock(QWidget *parent, const TPlxData &store, QMdiArea *area, AnalysisSettings defaults);
    ~TUnitOverviewDock() override;

    // After the store has read: takes the new records in when shown; `publish` also shows them
    // in the table (a catch-up step may leave that to a later one).
    void Refresh(bool publish = true);
    // Another recording: the overview starts over.
    void Restart();

    // Its own conditions and settings, and the analysis window it follows instead (none: its own).
    const AnalysisSettings &OwnSettings() const { return Own; }
    void SetOwnSettings(const AnalysisSettings &settings);
    TAnalysisWindow *Source() const { return Following.data(); }
    void SetSource(TAnalysisWindow *window);
    // The settings the table is computed with, or is being counted with.
    AnalysisSettings Settings() const;
    bool IsCounting() const { return Next != nullptr; }

    bool CountStep(qint64 ms) override;
    void CancelCount() override;
    std::uint64_t CountedRecords() const override { return NextLimit; }
    std::uint64_t RecordsToCount() const override;

    const TUnitOverview &Overview() const { return *Units; }
    TUnitOverviewModel *Model() const { return Table; }
    TUnitOverviewFilter *Filter() const { return Proxy; }
    QTableView *View() const { return Grid; }
    QComboBox *SourceBox() const { return Sources; }
    QCheckBox *ResponsiveOnly() const { return Responsive; }
    QCheckBox *SignificantOnly() const { return Significant; }
    QLineEdit *ChannelFilter() const { return Channels; }

Q_SIGNALS:
    // A viewer window for the unit, triggered on the condition given (none: a new window's trigger).
    void ViewerWanted(UnitKey unit, std::optional<AnalysisCondition> trigger);
    // Analysis windows for the units with these settings (their channel and unit aside).
    void AnalysisWanted(const std::vector<UnitKey> &units, const AnalysisSettings &settings);
    // Asks the shell to save the table's numbers (the snapshot command).
    void SaveNumbersWanted();

public Q_SLOTS:
    // Edits its own conditions in the analysis settings dialog; it follows them from then on.
    void CmConditions();
    void CmOpenViewer();
    void CmOpenAnalysis();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // The panel's parts from top to bottom.
    QHBoxLayout *MakeSourceRow(QWidget *body);
    QHBoxLayout *MakeFilterRow(QWidget *body);
    QTableView *MakeUnitTable(QWidget *body); // with the model and filter it shows
    QHBoxLayout *MakeButtonRow(QWidget *body);
    void ConnectFilters(); // the responsive and channel filters act on the table's filter
    // The analysis windows in the source list, the one followed chosen.
    void ListSources();
    // The followed window's settings, or its own when that window has closed.
    void FollowSource();
    void Apply(const AnalysisSettings &settings);
    void StartCount(std::optional<AnalysisSettings> settings);
    std::vector<UnitKey> SelectedUnits() const;
    // The significant-only filter beside the responsive one, the snapshot command in the menu.
    void AddSignificance(QHBoxLayout *filterRow);

    const TPlxData &Store;
    QPointer<QMdiArea> Area;
    AnalysisSettings Own;
    QPointer<TAnalysisWindow> Following;
    std::unique_ptr<TUnitOverview> Units; // what the table shows
    // The overview counting new conditions, up to NextLimit records so far; none when the table
    // shows the conditions asked for. Own as it was before them, for a cancel.
    std::unique_ptr<TUnitOverview> Next;
    std::uint32_t NextLimit = 0;
    AnalysisSettings OwnBefore;
    // Shown after a long while hidden, or with conditions set while hidden: the table is behind
    // the store, and Next counts it afresh in slices, while the table shows what it had.
    bool Behind = false;
    TUnitOverviewModel *Table = nullptr;
    TUnitOverviewFilter *Proxy = nullptr;
    QTableView *Grid = nullptr;
    QComboBox *Sources = nullptr;
    QList<QPointer<TAnalysisWindow>> Listed; // the source list's windows, after its own entry
    QCheckBox *Responsive = nullptr;
    QCheckBox *Significant = nullptr;
    QLineEdit *Channels = nullptr;
};
