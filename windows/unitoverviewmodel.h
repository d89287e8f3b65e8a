#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "overviewitem.h"
#include "unitoverview.h"

// The unit overview's rows as a table: one row per unit of the overview it is given, in the
// overview's order. Refresh() after the overview has read keeps the rows already shown (so a
// view keeps its selection and scroll), inserts the new units and tells the view the rest changed.
class TUnitOverviewModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column {
        ColChannel,
        ColUnit,
        ColSpikes,
        ColRate,
        ColCondition,
        ColTrials,
        ColBaseline,
        ColPeak,
        ColLatency,
        ColOnset,
        ColMaxZ,
        ColResponsive,
        ColP,
        ColQ,
        ColQLive,
        ColumnCount
    };
    // The value a column sorts by: a number, or nothing (sorted last).
    static constexpr int SortRole = Qt::UserRole;

    explicit TUnitOverviewModel(QObject *parent = nullptr);

    // The unit table shown, that of the session's item; none empties the table. Rows are made
    // again from it.
    void SetOverview(const TOverviewItem *item);
    // Takes what the overview has changed since the last call.
    void Refresh();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const UnitRow &Row(int row) const;
    // The condition a row shows: the best by max z, else the first; none without conditions.
    static int ShownCondition(const UnitRow &row);
    // Some condition of the unit is responsive.
    static bool Responsive(const UnitRow &row);
    // Some condition of the unit passes the response test valid at every look, its e-BH q-value
    // within alpha.
    static bool Significant(const UnitRow &row);

private:
    QString ConditionName(int k) const;
    QString ToolTip(const UnitRow &row) const;

    const TUnitOverview *Units() const { return Item ? &Item->Overview() : nullptr; }

    const TOverviewItem *Item = nullptr;
    std::vector<UnitKey> Keys; // the rows the views know, in order
    std::uint64_t Seen = ~std::uint64_t {0};
};

// Channels a filter text names: numbers and spans "1-8,12" separated by commas or spaces; an
// empty text names every channel. None when the text is not such a list.
std::optional<std::vector<std::pair<int, int>>> ParseChannelList(const QString &text);

// Sorts numerically with the missing values last either way, and keeps the rows that pass the
// responsive, significant and channel filters.
class TUnitOverviewFilter : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit TUnitOverviewFilter(QObject *parent = nullptr);

    void SetResponsiveOnly(bool on);
    void SetSignificantOnly(bool on);
    // False, changing nothing, when the text is not a channel list.
    bool SetChannels(const QString &text);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    bool ResponsiveOnly = false;
    bool SignificantOnly = false;
    std::vector<std::pair<int, int>> Channels; // empty: all
};
