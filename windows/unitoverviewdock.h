#pragma once

#include <QDockWidget>
#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

#include "analysis.h"
#include "overviewitem.h"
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
class TSession;
class TUnitOverviewFilter;
class TUnitOverviewModel;

// The unit overview panel: every unit with a spike so far, its rate and its response to a set of
// conditions (its own, or those of an analysis window it follows), sortable and filtered by
// response, significance and channel. A row opens a viewer window; the selected rows open
// analysis windows; its menu saves its numbers. It is the view of the session's unit table
// (TOverviewItem), which reads nothing while the panel is hidden.
class TUnitOverviewDock : public QDockWidget
{
    Q_OBJECT
public:
    // Shows the unit table of `session`; lists the analysis windows of `area`.
    TUnitOverviewDock(QWidget *parent, TSession &session, QMdiArea *area);
    ~TUnitOverviewDock() override;

    // After the store has read: takes the new records in when shown; `publish` also shows them
    // in the table (a catch-up step may leave that to a later one).
    void Refresh(bool publish = true) { Item.Refresh(publish); }

    // Its own conditions and settings, and the analysis window it follows instead (none: its own).
    const AnalysisSettings &OwnSettings() const { return Item.OwnSettings(); }
    void SetOwnSettings(const AnalysisSettings &settings) { Item.SetOwnSettings(settings); }
    TAnalysisWindow *Source() const;
    void SetSource(TAnalysisWindow *window);
    // The settings the table is computed with, or is being counted with.
    AnalysisSettings Settings() const { return Item.Settings(); }
    bool IsCounting() const { return Item.IsCounting(); }

    TOverviewItem &GetItem() const { return Item; }
    const TUnitOverview &Overview() const { return Item.Overview(); }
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
    std::vector<UnitKey> SelectedUnits() const;
    // The significant-only filter beside the responsive one, the snapshot command in the menu.
    void AddSignificance(QHBoxLayout *filterRow);

    TOverviewItem &Item;
    const TPlxData &Store;
    QPointer<QMdiArea> Area;
    TUnitOverviewModel *Table = nullptr;
    TUnitOverviewFilter *Proxy = nullptr;
    QTableView *Grid = nullptr;
    QComboBox *Sources = nullptr;
    QList<QPointer<TAnalysisWindow>> Listed; // the source list's windows, after its own entry
    QCheckBox *Responsive = nullptr;
    QCheckBox *Significant = nullptr;
    QLineEdit *Channels = nullptr;
};
