#pragma once

#include <QList>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QString>
#include <cstdint>
#include <vector>

#include "displaystruct.h"
#include "menucommand.h"
#include "picturewindow.h"
#include "viewer.h"
#include "viewerframe.h"
#include "vieweritem.h"
#include "viewkind.h"

class QScrollBar;
class TViewerFrame;
class QSize;

// A number of a viewer window that the number dialog edits: the channel or the unit, with the
// dialog's label, the values it lets through, and the engine's getter and setter.
struct WindowNumber {
    const char *Label;
    ValueRange Range;
    int (TRasterViewer::*Get)() const;
    void (TRasterViewer::*Set)(int);
};
// The labels are the number dialog's, translated in the TViewerWindow context.
inline constexpr WindowNumber kChannelNumber {QT_TRANSLATE_NOOP("TViewerWindow", "Channel"), kChannelRange,
    &TRasterViewer::GetChannel, &TRasterViewer::SetChannel};
inline constexpr WindowNumber kUnitNumber {
    QT_TRANSLATE_NOOP("TViewerWindow", "Unit"), kUnitRange, &TRasterViewer::GetUnit, &TRasterViewer::SetUnit};

// An MDI child showing the raster and histogram of one channel and unit: a view of its session
// item, whose engine draws it. The picture scrolls in steps of one whole client area.
class TViewerWindow : public TPictureWindow
{
    Q_OBJECT
public:
    // The id of the menu item "Unit 0"; the items of units 1 to 4 follow it.
    static constexpr unsigned CmdUnit0 = 1000;

    static const TViewKind Kind;

    // Not yet shown; the shell adds and shows it. It shows a new viewer item of `session`.
    TViewerWindow(QMdiArea *parent, const QString &title, TSession &session);
    // A new window of `host`, titled "Window %d" by the next number of its kind, not yet shown.
    static TViewerWindow *Make(TViewHost &host);
    ~TViewerWindow() override;

    TViewerItem &GetItem() const;
    TRasterViewer &GetViewer() const;
    bool GetUpdateFlag() const;
    void SetUpdateFlag(bool set);
    // Back to the top left, empty, taking the store in again before the next paint.
    void Restart();
    // The whole client area invalid, erased and painted before returning; an item that has not
    // taken in the latest read folds it in first.
    void RepaintNow() override;
    // The whole picture at its own size, whatever `size`.
    void DrawPicture(TDC &dc, QSize size) override;
    // Scroller position in scroll units, kept within the ranges.
    void ScrollTo(int x, int y);

    // What the plain window would hold in this frame, whatever the view options: the workspace's words.
    ScrollerStruct GetScroller() const;
    void SetScroller(const ScrollerStruct &s);

    int GetId() const;
    void SetId(int id);
    bool WasPainted() const; // painted at least once

    QScrollBar *HorizontalBar() const;
    QScrollBar *VerticalBar() const;

    // The context menu's commands with their keys, in menu order; separators and the unit
    // items are left out. The help page lists the keys from here.
    static std::vector<const MenuCommand *> KeyCommands();

public Q_SLOTS:
    void CmChangeParam();
    void CmSetChannel();
    void CmSetUnit();
    // The number dialog for the channel or the unit: this window, or every window.
    void CmSetNumber(const WindowNumber &which);
    void CmSelectUnit(unsigned itemId);
    void CmClear() override;
    void CmGetStatus();
    void CmOpenAnalysis();
    // The view options of every viewer window: the frame of labels, and the picture fitted to
    // the window (which frames it).
    void CmToggleLabels();
    void CmToggleFit();

protected:
    std::exception_ptr PaintClient(QPainter &painter) override;
    void MarkMenu() override;
    QSize CopySize(const TRecordingDC &drawn) const override;
    void PrintPicture(QPainter &painter, QSize room) override;
    QSize SavedSize() const override;
    void SavePicture(QPainter &painter, QSize size) override;

private:
    // What the client shows at scale 1 with the view options: the plain picture, or its labelled
    // figure; empty when fitted to the client area.
    QSize FigureSize() const;
    // The plain picture's size as a copy takes it.
    QSize PlainSize() const;
    ViewerFrame Framed(QSize client) const;
    static ViewerFrameLabels FrameLabels();
    // The scroll layout for a client area of `size`: units of one client area and the
    // ranges. A width or height of 0 leaves the scroller as it is.
    void EvSize(unsigned sizeType, const QSize &size);
    void LayoutFrame();
    void ApplyBars();
    void ScrollBarMoved(Qt::Orientation orientation, int value);
    // The item was restored with a workspace: back to the origin, painted with the others later.
    void Restored();

    TViewerItem *Viewer = nullptr; // deleted with the window
    TViewerFrame *Frame = nullptr;
    TPictureClient *Picture = nullptr;
    QScrollBar *HBar = nullptr;
    QScrollBar *VBar = nullptr;
    std::vector<QAction *> UnitItems; // the unit items' actions, unit 0 first
    std::vector<QAction *> ViewItems; // the view options' actions, in menu order
    ScrollerStruct Scroller;
    int Id = 0;
    bool Painted = false;
    bool Laying = false;
};

// Per-window actions run over every sub-window of an MDI area; other kinds of windows are skipped.
void setparam(QMdiSubWindow *w, const DisplayStruct &param); // keeps the window's colour, then repaints now
void setnumber(
    QMdiSubWindow *w, const WindowNumber &which, unsigned value); // the channel or the unit, then repaints now

// The viewer windows of an area in creation order.
QList<TViewerWindow *> ViewerWindows(const QMdiArea *area);
