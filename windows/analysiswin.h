#pragma once

#include <QFont>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "analysis.h"
#include "analysisitem.h"
#include "analysisplot.h"
#include "menucommand.h"
#include "picturewindow.h"
#include "viewkind.h"

class QMdiArea;
class QPainter;
class TDC;
class TAnalysisClient;
class TSession;

// An MDI child showing the response of one channel and unit to each of its conditions over
// every trial so far: a view of its session item, drawn by the analysis picture to the window's
// size. While the item counts new settings afresh, the window shows what it had (a new one, that
// it is counting).
struct AnalysisWindowsState;

class TAnalysisWindow : public TPictureWindow
{
    Q_OBJECT
public:
    static const TViewKind Kind;
    // Its windows in a workspace's extension.
    static const TViewKeeping Keeping;
    // The analysis windows of `area` as the extension keeps them; `nextNumber` is the next new window's.
    static AnalysisWindowsState Describe(const QMdiArea &area, int nextNumber);
    // The settings of a new analysis window: channel 1, unit 1, the trigger of a new viewer window.
    static AnalysisSettings NewSettings();
    // A new window of `host` with these settings, titled from its unit (AutoTitle), not yet shown;
    // it takes the next number of its kind all the same, which a workspace keeps.
    static TAnalysisWindow *Make(TViewHost &host, const AnalysisSettings &settings, const AnalysisLook &look = {});

    // "ch4 unit 2 responses", in the interface's language; a window takes it with " (2)", " (3)"...
    // where another window of the area has it already.
    static QString AutoTitle(const AnalysisSettings &settings);
    // Whether the title follows the unit: until the user sets one. A window given its unit's
    // title in either language (a restored workspace's) follows it too.
    bool FollowsUnit() const { return TitleFollows; }

    // Not yet shown; the shell adds and shows it. It shows a new analysis item of `session`.
    TAnalysisWindow(
        QMdiArea *parent, const QString &title, TSession &session, AnalysisSettings settings, AnalysisLook look = {});
    ~TAnalysisWindow() override;

    TAnalysisItem &GetItem() const { return *Analysis; }
    // The settings and look asked for last, counted or still counting.
    const AnalysisSettings &Settings() const { return Analysis->Settings(); }
    const AnalysisLook &Look() const { return Analysis->Look(); }
    void SetSettings(const AnalysisSettings &settings, const AnalysisLook &look);
    // Running number of the record from which trials count; 0 unless reset.
    std::uint32_t CountFrom() const { return Analysis->CountFrom(); }
    void SetCountFrom(std::uint32_t record) { Analysis->SetCountFrom(record); }
    bool IsCounting() const { return Analysis->IsCounting(); }

    void RepaintNow() override;
    AnalysisResult Result() const { return Analysis->Result(); }
    // The picture of `size` as the window shows it, with the statistics and raster rows as of now.
    void DrawPicture(TDC &dc, QSize size) override;

    // The smallest client area whose picture draws no text below 9 pixels (its table's above
    // all), for the settings and counts it shows now.
    QSize ReadableSize() override;

    // The context menu's keyed commands, for the help page.
    static std::vector<const MenuCommand *> KeyCommands();

public Q_SLOTS:
    void CmSettings();
    // Counting starts again from the next trigger.
    void CmReset();
    void CmClear() override;

protected:
    std::exception_ptr PaintClient(QPainter &painter) override;
    // Laid out for the page at the window's own scale of text to picture.
    void PrintPicture(QPainter &painter, QSize room) override;
    void TitleChosen() override { TitleFollows = false; }

private:
    void ShowFinishedP();
    // The unit's title, numbered apart from the other windows of the area.
    void Retitle();

    bool TitleFollows = false;
    TAnalysisItem *Analysis = nullptr; // deleted with the window
    // The picture as last drawn, shown again as it is while nothing it shows has changed: a
    // refresh repaints every window two or three times, mostly with no new trial.
    QPixmap Kept;
    QFont KeptFont;
    bool KeptValid = false;
    TAnalysisClient *Picture = nullptr;
};
// Gives the settings (each window keeps its channel and unit) and look to an analysis window.
void SetAnalysisSettings(QMdiSubWindow *w, const AnalysisSettings &settings, const AnalysisLook &look);

// The analysis windows of an area in creation order.
QList<TAnalysisWindow *> AnalysisWindows(const QMdiArea *area);
