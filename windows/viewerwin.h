#pragma once

#include <QList>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

#include "displaystruct.h"
#include "menucommand.h"
#include "viewer.h"

class QAction;
class TPlxData;
class QDialog;
class QMenu;
class QMimeData;
class QMouseEvent;
class QPaintEvent;
class QPainter;
class QScrollBar;
class QWidget;
class TViewerFrame;
class TRecordingDC;
class QPoint;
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

// The client area of a window's picture: paints through the window, and hands the right mouse
// button's release to it; a paint's failure is reported after the painter is gone.
class TPictureClient : public QWidget
{
public:
    explicit TPictureClient(QWidget *parent);

    std::function<std::exception_ptr(QPainter &)> OnPaint;
    std::function<void(const QPoint &)> OnRightRelease;

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// An MDI child showing the raster and histogram of one channel and unit, drawn by the
// engine it owns. The picture scrolls in steps of one whole client area.
class TViewerWindow : public QMdiSubWindow
{
    Q_OBJECT
public:
    // The id of the menu item "Unit 0"; the items of units 1 to 4 follow it.
    static constexpr unsigned CmdUnit0 = 1000;

    // Not yet shown; the shell adds and shows it. The window's engine reads `store`.
    TViewerWindow(QMdiArea *parent, const QString &title, const TPlxData &store);
    ~TViewerWindow() override;

    TRasterViewer &GetViewer();
    bool GetUpdateFlag() const;
    void SetUpdateFlag(bool set);
    // Takes in the store's newest records once per refresh, then lays the scroll bars out.
    void Update();
    // The whole client area invalid, erased and painted before returning.
    void RepaintNow();
    // Scroller position in scroll units, kept within the ranges.
    void ScrollTo(int x, int y);

    ScrollerStruct GetScroller() const;
    void SetScroller(const ScrollerStruct &s);

    int GetId() const;
    void SetId(int id);
    bool WasPainted() const; // painted at least once

    // The client area: the part of the window the picture is drawn in, without the bars.
    QWidget *Client() const;
    QScrollBar *HorizontalBar() const;
    QScrollBar *VerticalBar() const;

    // The context menu's commands with their keys, in menu order; separators and the unit
    // items are left out. The help page lists the keys from here.
    static std::vector<const MenuCommand *> KeyCommands();

    // Tests answer the window's modal boxes (status report, title input) and its context
    // menu instead of a user. A null hook restores the real ones.
    using DialogHook = std::function<int(QDialog &)>;
    using MenuHook = std::function<QAction *(QMenu &, const QPoint &globalPos)>;
    // Stands in for the platform's clipboard taking the data (it takes ownership); the copy
    // then checks what the clipboard holds.
    using ClipboardHook = std::function<void(QMimeData *)>;
    static void SetDialogHook(DialogHook hook);
    static void SetMenuHook(MenuHook hook);
    static void SetClipboardHook(ClipboardHook hook);

public Q_SLOTS:
    void CmChangeParam();
    void CmSetChannel();
    void CmSetUnit();
    // The number dialog for the channel or the unit: this window, or every window.
    void CmSetNumber(const WindowNumber &which);
    void CmSelectUnit(unsigned itemId);
    void CmSetTitle();
    void CmClear();
    void CmClearAll();
    void CmEditCopy();
    void CmGetStatus();
    void CmOpenAnalysis();
    void CmSaveNumbers();

Q_SIGNALS:
    // Asks the shell for an analysis window of this window's channel, unit and trigger.
    void AnalysisWanted(TViewerWindow *window);
    // Asks the shell to save this window's numbers (the snapshot command).
    void SaveNumbersWanted(TViewerWindow *window);

private:
    std::exception_ptr PaintClient(QPainter &painter);
    // The scroll layout for a client area of `size`: units of one client area and the
    // ranges. A width or height of 0 leaves the scroller as it is.
    void EvSize(unsigned sizeType, const QSize &size);
    void EvRButtonUp(const QPoint &point);
    void LayoutFrame();
    void ApplyBars();
    void ScrollBarMoved(Qt::Orientation orientation, int value);
    QMdiArea *Area() const;

    TRasterViewer Viewer;
    QPointer<QMdiArea> Parent;
    TViewerFrame *Frame = nullptr;
    TPictureClient *Picture = nullptr;
    QScrollBar *HBar = nullptr;
    QScrollBar *VBar = nullptr;
    std::vector<QAction *> Actions; // one per row of the command table; none for a separator
    ScrollerStruct Scroller;
    int Id = 0;
    bool UpdateFlag = false;
    bool Painted = false;
    bool InPaint = false;
    bool Laying = false;
};

// What every kind of window does through the hooks the tests set on TViewerWindow: its modal
// boxes, its context menu and the clipboard.
namespace WindowModal {
int Exec(QDialog &dialog);
// The title dialog; the window takes the text typed, cut to 99 characters.
void AskTitle(QMdiSubWindow *window);
// Shows the menu at the global position; the chosen action triggers its command.
void Popup(QMenu &menu, const QPoint &global);
// Takes the data (and its ownership); true when the clipboard now holds its picture.
bool PutOnClipboard(QMimeData *mime);
// A recorded picture of `size` to the clipboard as SVG and PNG; throws xmsg when refused.
void CopyPicture(const TRecordingDC &recording, QSize size);
} // namespace WindowModal

// Per-window actions run over every sub-window of an MDI area; other kinds of windows are skipped.
void setparam(QMdiSubWindow *w, const DisplayStruct &param); // keeps the window's colour, then repaints now
void setnumber(
    QMdiSubWindow *w, const WindowNumber &which, unsigned value); // the channel or the unit, then repaints now
void ClearClientArea(QMdiSubWindow *w);

// Over area->subWindowList() in creation order; a window closed meanwhile is skipped.
template<class F>
void ForEachChild(QMdiArea *area, F f)
{
    if (!area)
        return;
    QList<QPointer<QMdiSubWindow>> children;
    for (QMdiSubWindow *w : area->subWindowList(QMdiArea::CreationOrder))
        children.push_back(w);
    for (const QPointer<QMdiSubWindow> &w : children)
        if (w)
            f(w.data());
}
