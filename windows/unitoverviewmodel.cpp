/*
 * Presents the unit overview as a table that can be sorted and filtered. The model keeps only the
 * keys of the units it has announced to Qt; the figures are read from the overview whenever a cell
 * is asked for. Refresh does nothing while the overview's generation is unchanged; otherwise it
 * inserts new units and signals a change, or resets when a known unit is gone. The proxy filters
 * on whole unit rows and sorts on a separate role that carries raw numbers, with an invalid value
 * for a missing one.
 */
#include "unitoverviewmodel.h"

#include <QRegularExpression>
#include <algorithm>

#include "dialogs.h"

namespace {

// headerData indexes this by section, so the order must follow the column numbers. The macro only
// marks the texts for translation; tr looks them up when a header is asked for.
const char *const kHeaders[TUnitOverviewModel::ColumnCount] = {
    QT_TRANSLATE_NOOP("TUnitOverviewModel", "チャンネル"),
    QT_TRANSLATE_NOOP("TUnitOverviewModel", "ユニット"),
    QT_TRANSLATE_NOOP("TUnitOverviewModel", "スパイク数"),
    QT_TRANSLATE_NOOP("TUnitOverviewModel", "平均発火率 (Hz)"),
    QT_TRANSLATE_NOOP("TUnitOverviewModel", "条件"),
    QT_TRANSLATE_NOOP("TUnitOverviewModel", "試行数"),
    QT_TRANSLATE_NOOP("TUnitOverviewModel", "ベースライン (Hz)"),
    QT_TRANSLATE_NOOP("TUnitOverviewModel", "ピーク (Hz)"),
    QT_TRANSLATE_NOOP("TUnitOverviewModel", "閾値潜時 (ms)"),
    QT_TRANSLATE_NOOP("TUnitOverviewModel", "応答開始 (ms)"),
    QT_TRANSLATE_NOOP("TUnitOverviewModel", "最大 z"),
    QT_TRANSLATE_NOOP("TUnitOverviewModel", "応答"),
    QT_TRANSLATE_NOOP("TUnitOverviewModel", "p"),
    QT_TRANSLATE_NOOP("TUnitOverviewModel", "q"),
    QT_TRANSLATE_NOOP("TUnitOverviewModel", "q（随時）"),
};

QString Number(const std::optional<double> &v, int decimals)
{
    return v ? QString::number(*v, 'f', decimals) : QStringLiteral("-");
}

// A p- or q-value: three significant digits, the smallest ones as a bound.
QString Probability(const std::optional<double> &v)
{
    if (!v)
        return QStringLiteral("-");
    // The # flag keeps trailing zeros: 0.5 shows as "0.500" and 0.0312 as "0.0312", while 0.0004
    // shows as "< 0.001".
    return *v < 0.001 ? QStringLiteral("< 0.001") : QString::asprintf("%#.3g", *v);
}

QVariant Sortable(const std::optional<double> &v)
{
    // A missing value becomes an invalid variant, which lessThan recognises and puts last.
    return v ? QVariant(*v) : QVariant();
}

} // namespace

TUnitOverviewModel::TUnitOverviewModel(QObject *parent) : QAbstractTableModel(parent)
{ }

void TUnitOverviewModel::SetOverview(const TOverviewItem *item)
{
    beginResetModel();
    Item = item;
    const TUnitOverview *overview = Units();
    Keys.clear();
    if (overview)
        for (const UnitRow &r : overview->Rows())
            Keys.push_back(r.Unit);
    // Without an overview this takes the highest 64-bit value, so a later low generation such as 0
    // differs from it and is not skipped by Refresh.
    Seen = overview ? overview->Generation() : ~std::uint64_t {0};
    endResetModel();
}

void TUnitOverviewModel::Refresh()
{
    const TUnitOverview *overview = Units();
    if (!overview || overview->Generation() == Seen)
        return;
    Seen = overview->Generation();
    const std::vector<UnitRow> &rows = overview->Rows();
    // Units are only ever added while the recording lasts; one known unit missing means the
    // overview started over.
    std::size_t j = 0;
    // Checks that the known keys appear among the rows in the same order. Keys A, C against rows
    // A, B, C match fully, so only B is new; against rows A, B the count stops at 1 and the model
    // is reset.
    for (std::size_t i = 0; i < rows.size() && j < Keys.size(); ++i)
        if (rows[i].Unit == Keys[j])
            ++j;
    if (j != Keys.size()) {
        SetOverview(Item);
        return;
    }
    // The new units, each run of them in one insertion at its place.
    if (rows.size() != Keys.size()) {
        // Keys grows inside the loop, so the matching needs a copy of the list as it was.
        const std::vector<UnitKey> known = Keys;
        j = 0;
        for (std::size_t i = 0; i < rows.size();) {
            if (j < known.size() && rows[i].Unit == known[j]) {
                ++i;
                ++j;
                continue;
            }
            const std::size_t from = i;
            while (i < rows.size() && !(j < known.size() && rows[i].Unit == known[j]))
                ++i;
            // With A and D known and rows A, B, C, D, one insertion covers rows 1 to 2. The
            // overview's index serves as the model's row because every earlier run is already in
            // Keys. Keys may change only between the begin and end calls.
            beginInsertRows({}, static_cast<int>(from), static_cast<int>(i - 1));
            for (std::size_t k = from; k < i; ++k)
                Keys.insert(Keys.begin() + static_cast<std::ptrdiff_t>(k), rows[k].Unit);
            endInsertRows();
        }
    }
    // Every row's spikes and rate move with the recording: one signal for all.
    if (!Keys.empty())
        Q_EMIT dataChanged(index(0, 0), index(static_cast<int>(Keys.size()) - 1, ColumnCount - 1));
}

const UnitRow &TUnitOverviewModel::Row(int row) const
{
    // An empty row stands in for a bad index or a missing overview, so callers need no check. The
    // reference otherwise points into the overview's own rows and should not be kept past a change
    // to them.
    static const UnitRow kNone;
    const TUnitOverview *overview = Units();
    if (!overview || row < 0 || static_cast<std::size_t>(row) >= Keys.size())
        return kNone;
    const std::vector<UnitRow> &rows = overview->Rows();
    const UnitKey key = Keys[static_cast<std::size_t>(row)];
    // Row for row once the new units are in; while they go in, by the unit.
    if (rows.size() == Keys.size())
        return rows[static_cast<std::size_t>(row)];
    // Between two insertions Keys is shorter than the rows, so positions do not correspond and the
    // key decides. The binary search needs the overview's rows sorted by unit.
    const auto at = std::lower_bound(
        rows.begin(), rows.end(), key, [](const UnitRow &r, const UnitKey &k) { return r.Unit < k; });
    return at != rows.end() && at->Unit == key ? *at : kNone;
}

int TUnitOverviewModel::ShownCondition(const UnitRow &row)
{
    // A unit with no best condition shows its first one; -1 means there is no condition at all,
    // and data() then shows dashes.
    if (row.Best >= 0)
        return row.Best;
    return row.Conditions.empty() ? -1 : 0;
}

bool TUnitOverviewModel::Responsive(const UnitRow &row)
{
    // Looks at every condition, not just the one the row shows; the filter and the response column
    // both rely on this.
    return std::any_of(
        row.Conditions.begin(), row.Conditions.end(), [](const AnalysisSummary &s) { return s.Responsive; });
}

bool TUnitOverviewModel::Significant(const UnitRow &row)
{
    return std::any_of(
        row.Conditions.begin(), row.Conditions.end(), [](const AnalysisSummary &s) { return s.Live.SignificantLive; });
}

int TUnitOverviewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(Keys.size());
}

int TUnitOverviewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString TUnitOverviewModel::ConditionName(int k) const
{
    const TUnitOverview *overview = Units();
    if (!overview || !overview->Analysis() || k < 0
        || static_cast<std::size_t>(k) >= overview->Analysis()->Conditions.size())
        return {};
    const AnalysisCondition &c = overview->Analysis()->Conditions[static_cast<std::size_t>(k)];
    // A condition without a name is shown by its value.
    return c.Name.empty() ? QString::number(c.Value) : QString::fromStdString(c.Name);
}

QString TUnitOverviewModel::ToolTip(const UnitRow &row) const
{
    // One line per condition follows the unit's heading, so the tip also gives the figures of
    // conditions that the row leaves out.
    QString text = tr("チャンネル %1 ユニット %2").arg(row.Unit.Channel).arg(row.Unit.Unit);
    for (std::size_t k = 0; k < row.Conditions.size(); ++k) {
        const AnalysisSummary &s = row.Conditions[k];
        text += QLatin1Char('\n')
            + tr("%1: %2 試行, ベースライン %3 Hz, ピーク %4 Hz, 潜時 %5 ms, 最大 z %6%7")
                  .arg(ConditionName(static_cast<int>(k)))
                  .arg(s.Trials)
                  .arg(Number(s.BaselineRate, 1), Number(s.PeakRate, 1), Number(s.LatencyMs, 0), Number(s.MaxZ, 2),
                      s.Responsive ? tr(", 応答あり") : QString())
            + tr(", p %1, q %2%3")
                  .arg(Probability(s.PValue), Probability(s.QValue), s.Significant ? tr(", 有意") : QString())
            + tr(", 応答開始 %1 ms, p（随時）%2, q（随時）%3%4")
                  .arg(Number(s.OnsetMs ? std::optional<double>(*s.OnsetMs) : std::nullopt, 0),
                      Probability(s.Live.PLive), Probability(s.QLive),
                      s.Live.SignificantLive ? tr(", 随時有意") : QString());
    }
    return text;
}

QVariant TUnitOverviewModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const UnitRow &row = Row(index.row());
    if (role == Qt::ToolTipRole)
        return ToolTip(row);
    if (role == Qt::TextAlignmentRole)
        return index.column() == ColCondition ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                              : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != SortRole)
        return {};
    // Display gets rounded text and sorting gets the raw number, so 9.5 comes before 10.2, which a
    // comparison of texts would reverse.
    const bool display = role == Qt::DisplayRole;
    const int shown = ShownCondition(row);
    const AnalysisSummary *s = shown >= 0 ? &row.Conditions[static_cast<std::size_t>(shown)] : nullptr;
    const auto value = [&](const std::optional<double> &v, int decimals) {
        return display ? QVariant(Number(v, decimals)) : Sortable(v);
    };
    switch (index.column()) {
    case ColChannel:
        return static_cast<int>(row.Unit.Channel);
    case ColUnit:
        return static_cast<int>(row.Unit.Unit);
    case ColSpikes:
        return static_cast<qulonglong>(row.Spikes);
    case ColRate:
        return value(Units() ? Units()->RateHz(row) : std::nullopt, 2);
    case ColCondition:
        if (!s)
            return display ? QVariant(QStringLiteral("-")) : QVariant();
        // Sorts by the condition's position in the settings, not by its name.
        return display ? QVariant(ConditionName(shown)) : QVariant(shown);
    case ColTrials:
        if (!s)
            return display ? QVariant(QStringLiteral("-")) : QVariant();
        return static_cast<qulonglong>(s->Trials);
    case ColBaseline:
        return value(s ? s->BaselineRate : std::nullopt, 1);
    case ColPeak:
        return value(s ? s->PeakRate : std::nullopt, 1);
    case ColLatency:
        return value(s ? s->LatencyMs : std::nullopt, 0);
    case ColOnset:
        return value(s && s->OnsetMs ? std::optional<double>(*s->OnsetMs) : std::nullopt, 0);
    case ColMaxZ:
        return value(s ? s->MaxZ : std::nullopt, 2);
    case ColResponsive:
        if (row.Conditions.empty())
            return display ? QVariant(QStringLiteral("-")) : QVariant();
        // Ticked units sort as 1 and the others as 0, while a unit without conditions has no value
        // and goes last.
        return display ? QVariant(Responsive(row) ? QStringLiteral("✓") : QString())
                       : QVariant(Responsive(row) ? 1 : 0);
    case ColP:
        return display ? QVariant(Probability(s ? s->PValue : std::nullopt)) : Sortable(s ? s->PValue : std::nullopt);
    case ColQ:
        return display ? QVariant(Probability(s ? s->QValue : std::nullopt)) : Sortable(s ? s->QValue : std::nullopt);
    case ColQLive:
        return display ? QVariant(Probability(s ? s->QLive : std::nullopt)) : Sortable(s ? s->QLive : std::nullopt);
    default:
        return {};
    }
}

QVariant TUnitOverviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return tr(kHeaders[section]);
}

std::optional<std::vector<std::pair<int, int>>> ParseChannelList(const QString &text)
{
    // Stays empty for a blank text, which the filter takes as every channel. "1-8,12" gives (1, 8)
    // and (12, 12). One bad part rejects the whole text: "8-1" runs backwards, and "1 - 8" is
    // split at its spaces and leaves a lone "-".
    std::vector<std::pair<int, int>> spans;
    static const QRegularExpression kSeparators(QStringLiteral("[,\\s]+"));
    // At most five digits a number, so toInt cannot overflow.
    static const QRegularExpression kSpan(QStringLiteral("^(\\d{1,5})(?:-(\\d{1,5}))?$"));
    for (const QString &part : text.split(kSeparators, Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = kSpan.match(part);
        if (!m.hasMatch())
            return std::nullopt;
        const int from = m.captured(1).toInt();
        const int to = m.captured(2).isEmpty() ? from : m.captured(2).toInt();
        if (to < from)
            return std::nullopt;
        spans.emplace_back(from, to);
    }
    return spans;
}

TUnitOverviewFilter::TUnitOverviewFilter(QObject *parent) : QSortFilterProxyModel(parent)
{
    setSortRole(TUnitOverviewModel::SortRole);
}

void TUnitOverviewFilter::SetResponsiveOnly(bool on)
{
    if (on == ResponsiveOnly)
        return;
    ResponsiveOnly = on;
    // Only the rows are filtered again; the columns and the sort order are left alone.
    invalidateRowsFilter();
}

void TUnitOverviewFilter::SetSignificantOnly(bool on)
{
    if (on == SignificantOnly)
        return;
    SignificantOnly = on;
    invalidateRowsFilter();
}

bool TUnitOverviewFilter::SetChannels(const QString &text)
{
    std::optional<std::vector<std::pair<int, int>>> spans = ParseChannelList(text);
    if (!spans)
        return false;
    // Spans are compared, not texts: typing a comma after "3" gives the same list and costs no new
    // filtering.
    if (*spans != Channels) {
        Channels = std::move(*spans);
        invalidateRowsFilter();
    }
    return true;
}

bool TUnitOverviewFilter::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    // The cast is unchecked, so this proxy must be given no other kind of source model.
    const auto *model = static_cast<const TUnitOverviewModel *>(sourceModel());
    const UnitRow &row = model->Row(sourceRow);
    // The filters combine: a unit must pass each one that is on, and lie within at least one
    // channel span when there are any.
    if (ResponsiveOnly && !TUnitOverviewModel::Responsive(row))
        return false;
    if (SignificantOnly && !TUnitOverviewModel::Significant(row))
        return false;
    if (Channels.empty())
        return true;
    const int channel = row.Unit.Channel;
    return std::any_of(Channels.begin(), Channels.end(),
        [channel](const std::pair<int, int> &s) { return channel >= s.first && channel <= s.second; });
}

bool TUnitOverviewFilter::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    // Take 5 on the left and a missing value on the right. Ascending, the result is true and 5
    // comes first. Descending, it is false, and the swapped question gives true, which Qt's
    // reversal again turns into 5 first. Two missing values compare as equal.
    const QVariant l = left.data(sortRole()), r = right.data(sortRole());
    // Missing values go last in either order: Qt reverses the comparison for descending.
    if (!l.isValid() || !r.isValid())
        return l.isValid() != r.isValid() && (l.isValid() == (sortOrder() == Qt::AscendingOrder));
    // Ties keep the overview's order, by channel then unit: the sort is stable.
    return l.toDouble() < r.toDouble();
}
