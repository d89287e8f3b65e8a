/*
 * Builds the panel that shows the session's unit table and turns clicks and keys into requests.
 * When the unit table item publishes, the model refreshes, and its rows pass through the filter
 * proxy to the grid. Row numbers taken from the grid are therefore proxy rows and must be mapped
 * back before the model is asked. Opening windows and saving numbers are only signalled, for
 * others to carry out. The item is held by reference and calls back into the panel, so the
 * destructor unhooks the panel from it.
 */
#include "unitoverviewdock.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <vector>

#include "analysisdialog.h"
#include "analysiswin.h"
#include "dataproc.h"
#include "dialogs.h"
#include "errorreport.h"
#include "session.h"
#include "unitoverviewmodel.h"

namespace {

// Enter and Return open the current row; the view itself would only report them. The table
// asks for room for every column, up to half the main window, and where it has less it hides
// the least useful columns first rather than scroll sideways or cut the rows off.
class OverviewTable : public QTableView
{
public:
    using QTableView::QTableView;
    // While this is empty, Enter and Return go to the base class like any other key.
    std::function<void()> OnEnter;

    QSize sizeHint() const override
    {
        QSize hint = QTableView::sizeHint();
        // Room for the vertical scroll bar is counted whether or not it shows, so its appearing
        // later takes nothing from the columns.
        int width = 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
        for (int c = 0; c < horizontalHeader()->count(); ++c)
            width += Natural(c);
        // The cap comes from the main window found among the ancestors: columns that need 900
        // pixels in a window 1200 wide give a hint of 600. A width of 0 is passed over, as it
        // would shrink the hint to nothing.
        for (const QWidget *p = parentWidget(); p; p = p->parentWidget())
            if (qobject_cast<const QMainWindow *>(p) && p->width() > 0)
                width = std::min(width, p->width() / 2);
        hint.setWidth(width);
        return hint;
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && OnEnter) {
            OnEnter();
            event->accept();
            return;
        }
        QTableView::keyPressEvent(event);
    }

    void updateGeometries() override
    {
        QTableView::updateGeometries();
        FitColumns();
    }

    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) override
    {
        QTableView::dataChanged(topLeft, bottomRight, roles);
        // Numbers grow as trials come. Measuring every cell in view at every refresh would cost
        // more than the table's repaint: only a longer text in some column sends it to be fitted.
        if (LongerTextInView())
            FitColumns();
    }

private:
    // Least useful first: what another column says already, or what matters only beside others;
    // q valid at every look, the overview's own verdict over every unit, goes last.
    static constexpr int kElideFirst[] = {TUnitOverviewModel::ColSpikes, TUnitOverviewModel::ColTrials,
        TUnitOverviewModel::ColMaxZ, TUnitOverviewModel::ColBaseline, TUnitOverviewModel::ColPeak,
        TUnitOverviewModel::ColRate, TUnitOverviewModel::ColOnset, TUnitOverviewModel::ColP,
        TUnitOverviewModel::ColCondition, TUnitOverviewModel::ColQ, TUnitOverviewModel::ColQLive};

    // The width a column needs for its header and the rows in view; a hidden column's header
    // has no size hint, so it keeps what it needed when last shown.
    int Natural(int column) const
    {
        // For a hidden column the remembered width is only a lower bound: with 80 remembered and
        // cells now asking for 95, the answer is 95. Before the first fitting Needed is empty and
        // the header is asked instead.
        const QHeaderView *header = horizontalHeader();
        const std::size_t k = static_cast<std::size_t>(column);
        if (header->isSectionHidden(column) && k < Needed.size())
            return std::max(Needed[k], sizeHintForColumn(column));
        return std::max(header->sectionSizeHint(column), sizeHintForColumn(column));
    }

    // Whether a column's longest text among the rows in view is longer than at the last look.
    bool LongerTextInView()
    {
        const QAbstractItemModel *m = model();
        if (!m)
            return false;
        // rowAt gives -1 where there is no row. At the top that becomes row 0; at the bottom it
        // means the rows end above the viewport's edge, so the model's last row is used. In an
        // empty table last stays -1 and the loop below looks at nothing.
        const int first = std::max(0, rowAt(0));
        int last = rowAt(viewport()->height() - 1);
        last = last < 0 ? m->rowCount() - 1 : last;
        // Resizing keeps the lengths already recorded and starts new columns at 0.
        Longest.resize(static_cast<std::size_t>(m->columnCount()), 0);
        bool longer = false;
        for (int c = 0; c < m->columnCount(); ++c)
            for (int r = first; r <= last; ++r) {
                const qsizetype n = m->index(r, c).data().toString().size();
                // Lengths are counted in characters, which is cheaper than measuring pixels. A
                // rate going from "9.95" to "10.02" grows from 4 to 5 and reports once; later
                // texts of 5 or fewer do not. The scan goes on after the first hit so that one
                // pass records every column, and one fitting serves them all.
                if (n > Longest[static_cast<std::size_t>(c)]) {
                    Longest[static_cast<std::size_t>(c)] = n;
                    longer = true;
                }
            }
        return longer;
    }

    void FitColumns()
    {
        // Hiding and resizing sections can make Qt update the geometry again, which leads back
        // here through updateGeometries; the flag ends that recursion.
        if (Fitting || !model())
            return;
        Fitting = true;
        QHeaderView *header = horizontalHeader();
        std::vector<int> want(static_cast<std::size_t>(header->count()));
        int total = 0;
        Needed.resize(want.size(), 0);
        // A column is never narrower than its text: it widens rather than elide it.
        for (int c = 0; c < header->count(); ++c) {
            const std::size_t k = static_cast<std::size_t>(c);
            const int natural = Natural(c);
            // A shown column keeps a width the user has dragged wider: a natural 60 with a section
            // of 90 stays 90. A hidden section reports size 0, so only its natural width counts.
            want[k] = header->isSectionHidden(c) ? natural : std::max(natural, header->sectionSize(c));
            Needed[k] = natural; // shown again, a column takes what its text needs
            total += want[k];
        }
        // What to hide is settled before the header is touched, from the widths that all columns
        // would need if shown. That way a column hidden earlier comes back as soon as there is
        // room.
        std::vector<bool> hide(want.size(), false);
        const int room = viewport()->width();
        // With 500 pixels of room, a total of 640 and first candidates of 50, 50 and 60, the total
        // falls to 590, 540 and 480, and hiding stops after three. Columns absent from the list,
        // such as channel, unit and latency, stay visible even when the room is still too small.
        for (int c : kElideFirst) {
            if (total <= room || c >= header->count())
                break;
            hide[static_cast<std::size_t>(c)] = true;
            total -= want[static_cast<std::size_t>(c)];
        }
        for (int c = 0; c < header->count(); ++c) {
            const std::size_t k = static_cast<std::size_t>(c);
            if (hide[k]) {
                header->hideSection(c);
                continue;
            }
            // Shown before its size is compared, because a hidden section reports 0 whatever width
            // it will come back with.
            header->showSection(c);
            if (header->sectionSize(c) != want[k])
                header->resizeSection(c, want[k]);
        }
        Fitting = false;
    }

    bool Fitting = false;
    std::vector<int> Needed; // each column's width at the last fitting
    std::vector<qsizetype> Longest; // each column's longest text in view so far
};

// Lists the analysis windows again as its list opens: their titles may have changed.
class SourceCombo : public QComboBox
{
public:
    using QComboBox::QComboBox;
    // Runs before the list opens, so entries changed here are already in the popup the user sees.
    std::function<void()> BeforePopup;

    void showPopup() override
    {
        if (BeforePopup)
            BeforePopup();
        QComboBox::showPopup();
    }
};

} // namespace

TUnitOverviewDock::TUnitOverviewDock(QWidget *parent, TSession &session, QMdiArea *area)
    : QDockWidget(tr("ユニット一覧"), parent), Item(session.Overview()), Store(session.Store()), Area(area)
{
    // QMainWindow saves and restores dock positions by object name, so changing this name would
    // lose a saved layout.
    setObjectName(QStringLiteral("unitOverview"));
    auto *body = new QWidget(this);
    auto *layout = new QVBoxLayout(body);
    layout->addLayout(MakeSourceRow(body));
    QHBoxLayout *filterRow = MakeFilterRow(body);
    layout->addLayout(filterRow);
    layout->addWidget(MakeUnitTable(body), 1);
    layout->addLayout(MakeButtonRow(body));
    setWidget(body);
    // ConnectFilters and AddSignificance use the proxy, the model and the grid, so they must come
    // after MakeUnitTable. ListSources comes last and fills the combo box made by MakeSourceRow.
    ConnectFilters();
    AddSignificance(filterRow);
    ListSources();
}

QHBoxLayout *TUnitOverviewDock::MakeSourceRow(QWidget *body)
{
    auto *sourceRow = new QHBoxLayout;
    auto *sources = new SourceCombo(body);
    sources->BeforePopup = [this] { ListSources(); };
    Sources = sources;
    Sources->setObjectName(QStringLiteral("source"));
    Sources->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    Sources->setToolTip(tr("The conditions and settings of the table: its own, or those of an analysis window."));
    auto *sourceLabel = new QLabel(tr("条件の設定元"), body);
    sourceLabel->setBuddy(Sources);
    auto *conditions = new QPushButton(tr("条件..."), body);
    conditions->setObjectName(QStringLiteral("conditions"));
    conditions->setToolTip(tr("Edits the table's own conditions and settings; the table follows them from then on."));
    sourceRow->addWidget(sourceLabel);
    sourceRow->addWidget(Sources, 1);
    sourceRow->addWidget(conditions);
    // The signal activated comes only from the user's choice, so the index changes made by
    // ListSources do not return here. Entry 0 is the panel's own conditions and entry 2 is
    // Listed[1]. A window closed since the listing has left a null pointer, which selects the own
    // conditions.
    connect(Sources, &QComboBox::activated, this,
        [this](int index) { SetSource(index > 0 && index <= Listed.size() ? Listed[index - 1].data() : nullptr); });
    connect(conditions, &QPushButton::clicked, this, &TUnitOverviewDock::CmConditions);
    return sourceRow;
}

QHBoxLayout *TUnitOverviewDock::MakeFilterRow(QWidget *body)
{
    auto *filterRow = new QHBoxLayout;
    Responsive = new QCheckBox(tr("応答ありのみ"), body);
    Responsive->setObjectName(QStringLiteral("responsiveOnly"));
    Channels = new QLineEdit(body);
    Channels->setObjectName(QStringLiteral("channels"));
    Channels->setClearButtonEnabled(true);
    const QString channelHelp = tr("Channels shown: numbers and ranges separated by commas or spaces, "
                                   "e.g. \"3\" or \"1-8,12\"; empty shows every channel.");
    Channels->setToolTip(channelHelp);
    auto *channelLabel = new QLabel(tr("チャンネル"), body);
    channelLabel->setBuddy(Channels);
    channelLabel->setToolTip(channelHelp);
    filterRow->addWidget(Responsive);
    filterRow->addStretch();
    filterRow->addWidget(channelLabel);
    filterRow->addWidget(Channels);
    return filterRow;
}

QTableView *TUnitOverviewDock::MakeUnitTable(QWidget *body)
{
    Table = new TUnitOverviewModel(this);
    Table->SetOverview(&Item);
    Proxy = new TUnitOverviewFilter(this);
    Proxy->setSourceModel(Table);
    auto *grid = new OverviewTable(body);
    grid->OnEnter = [this] { CmOpenViewer(); };
    Grid = grid;
    Grid->setObjectName(QStringLiteral("units"));
    Grid->setModel(Proxy);
    Grid->setSortingEnabled(true);
    // Sorting by channel sets the starting order; a click on a header replaces it.
    Grid->sortByColumn(TUnitOverviewModel::ColChannel, Qt::AscendingOrder);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setTabKeyNavigation(false); // Tab leaves the table for the filters and buttons
    Grid->setWordWrap(false);
    Grid->verticalHeader()->setVisible(false);
    Grid->verticalHeader()->setDefaultSectionSize(Grid->fontMetrics().height() + 6);
    // Fitted to the contents when units come, not at every refresh: that would measure every cell.
    Grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The proxy connected to the model earlier, in setSourceModel, so it has taken the rows in by
    // the time the grid measures them. This also sets a column the user had widened back to its
    // contents.
    connect(Table, &QAbstractItemModel::rowsInserted, Grid, &QTableView::resizeColumnsToContents);
    connect(Table, &QAbstractItemModel::modelReset, Grid, &QTableView::resizeColumnsToContents);
    Grid->setWhatsThis(tr("Every unit with a spike so far. Double-click or Enter opens a viewer window for the unit; "
                          "the selected units open analysis windows."));
    connect(Grid, &QTableView::doubleClicked, this, [this] { CmOpenViewer(); });
    auto *openViewer = new QAction(tr("ビューアウィンドウを開く"), Grid);
    openViewer->setObjectName(QStringLiteral("openViewer"));
    auto *openAnalysis = new QAction(tr("解析ウィンドウを開く"), Grid);
    openAnalysis->setObjectName(QStringLiteral("openAnalysis"));
    connect(openViewer, &QAction::triggered, this, &TUnitOverviewDock::CmOpenViewer);
    connect(openAnalysis, &QAction::triggered, this, &TUnitOverviewDock::CmOpenAnalysis);
    Grid->addAction(openViewer);
    Grid->addAction(openAnalysis);
    // The context menu is made of the grid's actions in the order they were added, so those that
    // AddSignificance adds later come at the end.
    Grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    return Grid;
}

QHBoxLayout *TUnitOverviewDock::MakeButtonRow(QWidget *body)
{
    auto *buttonRow = new QHBoxLayout;
    auto *analysis = new QPushButton(tr("解析ウィンドウを開く"), body);
    analysis->setObjectName(QStringLiteral("openAnalysisButton"));
    analysis->setToolTip(tr("Opens an analysis window for each selected unit with the table's settings, "
                            "then tiles the windows."));
    buttonRow->addStretch();
    buttonRow->addWidget(analysis);
    connect(analysis, &QPushButton::clicked, this, &TUnitOverviewDock::CmOpenAnalysis);
    return buttonRow;
}

void TUnitOverviewDock::ConnectFilters()
{
    connect(Responsive, &QCheckBox::toggled, Proxy, &TUnitOverviewFilter::SetResponsiveOnly);
    connect(Channels, &QLineEdit::textChanged, this, [this](const QString &text) {
        // A text that is no channel list keeps the last filter, and says so by its colour.
        const bool ok = Proxy->SetChannels(text);
        Channels->setStyleSheet(ok ? QString() : QStringLiteral("QLineEdit { background: #ffd8d8; }"));
    });
}

void TUnitOverviewDock::AddSignificance(QHBoxLayout *filterRow)
{
    Significant = new QCheckBox(tr("有意のみ"), Responsive->parentWidget());
    Significant->setObjectName(QStringLiteral("significantOnly"));
    Significant->setToolTip(tr("Only the units with a condition whose response test valid at every look stays "
                               "significant over the whole table: its live q-value within alpha."));
    // Placed by the position of the responsive box rather than by a fixed index, so it stays
    // beside that box if the row gains other widgets.
    filterRow->insertWidget(filterRow->indexOf(Responsive) + 1, Significant);
    // Created after the table and the buttons, the box would otherwise come after them in the Tab
    // order.
    setTabOrder(Responsive, Significant);
    connect(Significant, &QCheckBox::toggled, Proxy, &TUnitOverviewFilter::SetSignificantOnly);
    auto *separator = new QAction(Grid);
    separator->setSeparator(true);
    Grid->addAction(separator);
    auto *save = new QAction(tr("数値を保存(&N)..."), Grid);
    save->setObjectName(QStringLiteral("saveNumbers"));
    connect(save, &QAction::triggered, this, &TUnitOverviewDock::SaveNumbersWanted);
    Grid->addAction(save);
    // isHidden tells whether the panel itself was hidden, not whether it is on screen: it stays
    // false while only the main window is out of sight. The callback captures this panel, so the
    // destructor has to take it back.
    Item.SetViewHidden([this] { return isHidden(); });
    // Published leads to the incremental refresh, which keeps selection and scroll position where
    // it can; UnitsReplaced resets the model, which drops them.
    connect(&Item, &TOverviewItem::Published, Table, &TUnitOverviewModel::Refresh);
    connect(&Item, &TOverviewItem::UnitsReplaced, Table, [this] { Table->SetOverview(&Item); });
    connect(&Item, &TOverviewItem::SourceLost, this, &TUnitOverviewDock::ListSources);
    connect(&Item, &TOverviewItem::HideWanted, this, &QWidget::hide);
}

TUnitOverviewDock::~TUnitOverviewDock()
{
    // Both links go before the members do: the item must not call a lambda on a destroyed panel,
    // and the model, a child object deleted only later by QObject, must not read the item
    // meanwhile.
    Item.SetViewHidden({});
    Table->SetOverview(nullptr);
}

void TUnitOverviewDock::showEvent(QShowEvent *event)
{
    QDockWidget::showEvent(event);
    Item.ViewShown();
}

void TUnitOverviewDock::hideEvent(QHideEvent *event)
{
    QDockWidget::hideEvent(event);
    Item.ViewHidden();
}

TAnalysisWindow *TUnitOverviewDock::Source() const
{
    // The item knows only the analysis item it follows, so the window is found by comparing
    // addresses. Without an area, or when no window there holds that item, the result is null,
    // which ListSources shows as the panel's own conditions.
    if (const TAnalysisItem *followed = Item.Source())
        for (TAnalysisWindow *a : Area ? AnalysisWindows(Area) : QList<TAnalysisWindow *>())
            if (&a->GetItem() == followed)
                return a;
    return nullptr;
}

void TUnitOverviewDock::SetSource(TAnalysisWindow *window)
{
    // A null window means the panel's own conditions. The list is brought up to date at once, so
    // the combo box also follows a change made by code.
    Item.SetSource(window ? &window->GetItem() : nullptr);
    ListSources();
}

void TUnitOverviewDock::ListSources()
{
    QList<QPointer<TAnalysisWindow>> windows;
    QStringList titles {tr("独自の条件")};
    if (Area)
        for (TAnalysisWindow *a : AnalysisWindows(Area)) {
            windows.append(a);
            titles.append(a->windowTitle());
        }
    int current = 0;
    const TAnalysisWindow *followed = Source();
    // Every pointer just listed is a live window, so a null followed window matches none and the
    // index stays 0. The second window gives index 2, as entry 0 is the panel's own.
    for (qsizetype i = 0; i < windows.size(); ++i)
        if (windows[i] == followed)
            current = static_cast<int>(i) + 1;
    QStringList shown;
    for (int i = 0; i < Sources->count(); ++i)
        shown.append(Sources->itemText(i));
    // The combo box is rebuilt only when the windows or their titles differ. A closed window
    // counts as a difference, since its pointer in Listed has become null.
    if (windows != Listed || titles != shown) {
        const QSignalBlocker block(Sources);
        Sources->clear();
        Sources->addItems(titles);
        Listed = windows;
    }
    // Checked apart from the rebuild, because the followed source can change while the list stays
    // the same, and because a rebuilt list starts at entry 0.
    if (Sources->currentIndex() != current) {
        const QSignalBlocker block(Sources);
        Sources->setCurrentIndex(current);
    }
}

void TUnitOverviewDock::CmConditions()
{
    ErrorReport::Guard([this] {
        // A copy of the settings in use, possibly those of a followed window, is what the dialog
        // edits. Cancel therefore changes nothing, and OK leaves that window's own settings as
        // they were.
        AnalysisSettings s = Settings();
        AnalysisLook look;
        const TPlxData &store = Store;
        TAnalysisDialog dialog(this, s, look, [&store] { return CountStrobeValues(store); });
        dialog.ForEveryUnit();
        if (dialog.Execute() == IDCANCEL)
            return;
        // Following ends before the edited settings are stored, so the list already shows the own
        // conditions when they take effect.
        Item.SetSource(nullptr);
        ListSources();
        SetOwnSettings(s);
    });
}

std::vector<UnitKey> TUnitOverviewDock::SelectedUnits() const
{
    QModelIndexList rows = Grid->selectionModel()->selectedRows();
    // The selection model lists rows in no promised order. Sorting by the row on screen makes
    // selected rows 5, 2 and 3 open as 2, 3, 5, matching what the user sees under the current sort
    // and filter.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    std::vector<UnitKey> units;
    for (const QModelIndex &index : rows)
        units.push_back(Table->Row(Proxy->mapToSource(index).row()).Unit);
    return units;
}

void TUnitOverviewDock::CmOpenViewer()
{
    // The viewer opens for the current row alone, however many are selected; CmOpenAnalysis takes
    // the whole selection.
    const QModelIndex current = Grid->currentIndex();
    if (!current.isValid())
        return;
    const UnitRow &row = Table->Row(Proxy->mapToSource(current).row());
    std::optional<AnalysisCondition> trigger;
    const std::optional<AnalysisSettings> &s = Item.Overview().Analysis();
    // The best condition becomes the trigger: Best = 1 of three conditions gives the second. A
    // negative or out-of-range index leaves the trigger empty.
    if (s && row.Best >= 0 && static_cast<std::size_t>(row.Best) < s->Conditions.size())
        trigger = s->Conditions[static_cast<std::size_t>(row.Best)];
    Q_EMIT ViewerWanted(row.Unit, trigger);
}

void TUnitOverviewDock::CmOpenAnalysis()
{
    const std::vector<UnitKey> units = SelectedUnits();
    // An empty selection sends no signal; otherwise all the units go out together with one copy of
    // the settings.
    if (!units.empty())
        Q_EMIT AnalysisWanted(units, Settings());
}
