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
#include "analysisplot.h"
#include "countqueue.h"
#include "menucommand.h"
#include "picturewindow.h"

class QMdiArea;
class QPainter;
class TDC;
class TPlxData;
class TAnalysisClient;

// An MDI child showing the response of one channel and unit to each of its conditions over
// every trial so far: the analysis engine it owns, drawn by the analysis picture to the
// window's size. A new window or new settings count afresh from the store in slices: the window
// shows what it had (a new one, that it is counting) until the new count is complete.
class TAnalysisWindow : public TPictureWindow, public TCounting
{
    Q_OBJECT
public:
    // Not yet shown; the shell adds and shows it. The engine reads `store`.
    TAnalysisWindow(QMdiArea *parent, const QString &title, const TPlxData &store, AnalysisSettings settings,
        AnalysisLook look = {});
    ~TAnalysisWindow() override;

    // The settings and look asked for last, counted or still counting.
    const AnalysisSettings &Settings() const { return Next ? Next->Settings() : Engine->Settings(); }
    const AnalysisLook &Look() const { return Next ? NextLook : View; }
    // New settings: the engine counts again from the store, from the same record as before; the
    // picture changes once the count is complete.
    void SetSettings(const AnalysisSettings &settings, const AnalysisLook &look);
    // Running number of the record from which trials count; 0 unless reset.
    std::uint32_t CountFrom() const { return Next ? Next->FirstRecord() : Engine->FirstRecord(); }
    void SetCountFrom(std::uint32_t record);
    // A count of new settings (or of a new window) is still going on.
    bool IsCounting() const { return Next != nullptr; }

    bool CountStep(qint64 ms) override;
    void CancelCount() override;
    std::uint64_t CountedRecords() const override { return NextLimit; }
    std::uint64_t RecordsToCount() const override;

    int GetNumber() const { return Number; }
    void SetNumber(int n) { Number = n; }

    // Folds in what the store added, once per refresh; the picture is worked out at the repaint.
    void Update() override;
    void RepaintNow() override;
    // Another recording: everything counted so far goes, counting starts at its beginning.
    void Restart() override;

    AnalysisResult Result() const { return Engine->Compute(); }
    // The picture of `size` as the window shows it, with the statistics and raster rows as of now.
    void DrawPicture(TDC &dc, QSize size) override;
    std::string Numbers(const SnapshotSource &source, bool csv) override;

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

private:
    // Brings Shown and Raster up to the engine and the store, at each fold and change of
    // settings; a change the picture shows drops the kept picture.
    void Refresh();

    // Starts counting `engine` afresh, to be shown with `look` once complete.
    void StartCount(std::unique_ptr<TAnalysisEngine> engine, const AnalysisLook &look);

    std::unique_ptr<TAnalysisEngine> Engine; // what the picture shows
    AnalysisLook View;
    // The engine counting new settings, up to NextLimit records so far, and its look; none
    // when the window shows what it was asked for. A window opened with it shows "counting".
    std::unique_ptr<TAnalysisEngine> Next;
    AnalysisLook NextLook;
    std::uint32_t NextLimit = 0;
    bool Opening = false;
    // What the picture shows, worked out once after the engine or the store changed rather than
    // at every paint. The raster's rows are kept so that a refresh reads only the trials that
    // are new; they are cleared whenever the engine starts over.
    AnalysisResult Shown;
    AnalysisResult NextShown;
    AnalysisRaster Raster;
    AnalysisRaster DrawnRaster; // the rows the kept picture shows
    bool Stale = true;
    std::uint32_t RefreshedAt = 0; // records in the store at the last refresh
    // The picture as last drawn, shown again as it is while nothing it shows has changed: a
    // refresh repaints every window two or three times, mostly with no new trial.
    QPixmap Kept;
    QFont KeptFont;
    bool KeptValid = false;
    TAnalysisClient *Picture = nullptr;
    int Number = 0;
};
// Gives the settings (each window keeps its channel and unit) and look to an analysis window.
void SetAnalysisSettings(QMdiSubWindow *w, const AnalysisSettings &settings, const AnalysisLook &look);

// The analysis windows of an area in creation order.
QList<TAnalysisWindow *> AnalysisWindows(const QMdiArea *area);
