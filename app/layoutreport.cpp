/*
 * Checks the main window's layout and writes it as text. Text gathers the counts and the geometry
 * of the open windows, then appends what Faults finds; Faults looks at the windows first and at
 * the overview's columns after them. Nothing is kept between reports: a StoreRead signal that
 * carries true builds the whole text anew and replaces the file. The object made by
 * FromEnvironment lives as long as the main window.
 */
#include "layoutreport.h"

#include <QHeaderView>
#include <QMdiSubWindow>
#include <QSaveFile>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>
#include <cstdlib>

#include "analysiswin.h"
#include "mdiclient.h"
#include "plxapp.h"
#include "refreshcycle.h"
#include "unitoverviewdock.h"

namespace {

// The windows a user can see: shown and not an icon.
QList<QMdiSubWindow *> OpenWindows(const TPlxMDIClient &area)
{
    // Creation order keeps one report comparable with the next, as raising a window does not
    // change it.
    QList<QMdiSubWindow *> open;
    for (QMdiSubWindow *w : area.subWindowList(QMdiArea::CreationOrder))
        if (w->isVisible() && !w->isMinimized())
            open.append(w);
    return open;
}

QStringList ColumnFaults(const QTableView &table)
{
    QStringList faults;
    const QAbstractItemView &view = table; // where the contents' width is public
    const QHeaderView &header = *table.horizontalHeader();
    const int room = table.viewport()->width();
    for (int c = 0; c < header.count(); ++c) {
        const QString name = table.model()->headerData(c, Qt::Horizontal).toString();
        if (header.isSectionHidden(c)) {
            faults << QStringLiteral("column %1 is hidden").arg(name);
            continue;
        }
        const int at = header.sectionViewportPosition(c);
        // A cut-off column is reported as such and not measured for its text. With room 300, a
        // column at 250 of width 60 ends at 310 and is cut off; at 240 it ends at 300 and goes on
        // to the text test.
        if (at < 0 || at + header.sectionSize(c) > room)
            faults << QStringLiteral("column %1 is cut off").arg(name);
        else if (const int text = std::max(header.sectionSizeHint(c), view.sizeHintForColumn(c));
                 header.sectionSize(c) < text)
            faults << QStringLiteral("column %1 is narrower than its text (%2 < %3)")
                          .arg(name)
                          .arg(header.sectionSize(c))
                          .arg(text);
    }
    if (table.horizontalScrollBar()->maximum() > 0)
        faults << QStringLiteral("the overview's columns scroll sideways");
    return faults;
}

} // namespace

QStringList TLayoutReport::Faults(const TPlxApp &app)
{
    QStringList faults;
    const TPlxMDIClient &area = *app.GetClient();
    // This rectangle and the windows' geometry are both in the viewport's coordinates, so they
    // compare directly.
    const QRect room = area.viewport()->rect();
    const QList<QMdiSubWindow *> open = OpenWindows(area);
    for (qsizetype i = 0; i < open.size(); ++i) {
        const QRect r = open[i]->geometry();
        // The area ends where the overview begins: past its edge a window is behind the overview.
        if (!room.contains(r))
            faults << QStringLiteral("%1 reaches past the area").arg(open[i]->windowTitle());
        // Starting at i + 1 names a pair once and no window against itself: three windows give
        // 0-1, 0-2 and 1-2.
        for (qsizetype j = i + 1; j < open.size(); ++j)
            if (r.intersects(open[j]->geometry()))
                faults << QStringLiteral("%1 overlaps %2").arg(open[i]->windowTitle(), open[j]->windowTitle());
    }
    if (const TUnitOverviewDock *overview = app.GetOverview(); overview && !overview->isHidden())
        faults << ColumnFaults(*overview->View());
    return faults;
}

QString TLayoutReport::Text(const TPlxApp &app)
{
    const TPlxMDIClient &area = *app.GetClient();
    // Needs the overview to exist, hidden or not, as its column and row counts are part of the
    // text.
    const TUnitOverviewDock &overview = *app.GetOverview();
    const QHeaderView &header = *overview.View()->horizontalHeader();
    int shown = 0;
    for (int c = 0; c < header.count(); ++c)
        shown += header.isSectionHidden(c) ? 0 : 1;
    QString text = QStringLiteral("viewers %1\nanalysis %2\noverview %3\ncolumns %4 of %5\nrows %6\narea %7 %8\n")
                       .arg(area.ViewerWindows().size())
                       .arg(area.AnalysisWindows().size())
                       .arg(overview.isHidden() ? QStringLiteral("hidden") : QStringLiteral("shown"))
                       .arg(shown)
                       .arg(header.count())
                       .arg(overview.View()->model()->rowCount())
                       .arg(area.viewport()->width())
                       .arg(area.viewport()->height());
    for (const QMdiSubWindow *w : OpenWindows(area)) {
        const QRect r = w->geometry();
        // The title goes in last: a percent sign and digit in it would otherwise be filled by a
        // later number.
        text += QStringLiteral("window %1 %2 %3 %4 %5\n")
                    .arg(r.x())
                    .arg(r.y())
                    .arg(r.width())
                    .arg(r.height())
                    .arg(w->windowTitle());
    }
    for (const QString &fault : Faults(app))
        text += QStringLiteral("fault %1\n").arg(fault);
    return text;
}

TLayoutReport *TLayoutReport::FromEnvironment(TPlxApp &app)
{
    // Unset and empty both mean that no report is wanted.
    const char *path = std::getenv("RASTERSCOPE_LAYOUT");
    if (!path || !*path)
        return nullptr;
    return new TLayoutReport(app, QString::fromLocal8Bit(path));
}

// The main window is the parent and deletes the report, so a caller may drop the pointer
// FromEnvironment returns.
TLayoutReport::TLayoutReport(TPlxApp &app, QString path) : QObject(&app), App(app), Path(std::move(path))
{
    connect(app.GetRefresh(), &TRefreshCycle::StoreRead, this, [this](bool publish) {
        if (publish)
            Write();
    });
}

void TLayoutReport::Write() const
{
    // Whole or not at all, so that a reader never sees half a report.
    QSaveFile out(Path);
    // A failed step leaves the earlier file in place and is not reported; the next write starts
    // afresh.
    const QByteArray bytes = Text(App).toUtf8();
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        out.cancelWriting();
}
