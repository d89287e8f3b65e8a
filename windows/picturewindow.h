#pragma once

#include <QList>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis.h"
#include "menucommand.h"
#include "sessionitem.h"

class QAction;
class QMouseEvent;
class QPaintEvent;
class QPainter;
class QPoint;
class TDC;
class TPlxData;
class TRecordingDC;
class TSession;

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

// The largest width and height of a window's picture in pixels: a larger one would take
// gigabytes to keep and draw.
inline constexpr int kLargestPicture = 16384;

// An MDI child that shows one item of the session: the kinds of window differ in what they
// draw, and share the rest here. The item computes; the window draws it when the session says.
// Printing, copying and snapshots go through this class only.
class TPictureWindow : public QMdiSubWindow
{
    Q_OBJECT
public:
    // Deletes its item.
    ~TPictureWindow() override;

    // Painted before returning.
    virtual void RepaintNow();
    // The whole picture from its origin, at `size` where the kind lays itself out to a size.
    virtual void DrawPicture(TDC &dc, QSize size) = 0;
    // The smallest client area the picture reads at, for tiling; none by default.
    virtual QSize ReadableSize() { return {}; }
    // The item's numbers as the tools write them.
    std::string Numbers(const SnapshotSource &source, NumbersFormat format) const;
    // What the window shows.
    TSessionItem *Item() const { return Shown.data(); }

    // The picture on a printer page below a caption naming the window and `fileName`.
    void Print(QPainter &painter, const QRect &page, const QString &fileName);

    // The client area: the part of the window the picture is drawn in.
    QWidget *Client() const;
    // From now on the window keeps its normal position and size, and where its icon lies: the
    // shell calls it once the window is in the area.
    void Track();
    // The position and size the window has when neither minimised nor maximised, and where its
    // icon lay when it was last minimised ((-1, -1) if never).
    QRect NormalGeometry() const;
    QPoint MinimisedPosition() const;

Q_SIGNALS:
    // Asks the shell to save this window's numbers (the snapshot command).
    void SaveNumbersWanted(TPictureWindow *window);
    // Asks the shell for an analysis window with these settings.
    void AnalysisWanted(const AnalysisSettings &settings);

public Q_SLOTS:
    // Shift+F9 on every window: each clears what it has counted.
    virtual void CmClear() = 0;
    void CmSetTitle();
    void CmEditCopy();
    void CmSaveNumbers();
    // The picture as a png, svg or pdf file of a size the user chooses.
    void CmSavePicture();
    void CmClearAll();

protected:
    // Not yet shown; the shell adds and shows it. It shows an item of `session`, given by SetItem.
    TPictureWindow(QMdiArea *parent, const QString &title, TSession &session);

    // The item shown, which the window deletes when it goes; its repaints are the window's.
    void SetItem(TSessionItem *item);
    // The picture's client; `content` is what the sub-window holds (the client or its frame).
    void SetClient(TPictureClient *client, QWidget *content);
    // One row of the context menu: an action for the command, or a separator for none.
    QAction *AddCommand(const MenuCommand *command, std::function<void()> handler);
    virtual std::exception_ptr PaintClient(QPainter &painter) = 0;
    // Before the context menu opens: marks its items.
    virtual void MarkMenu() { }
    // The user gave the window its title.
    virtual void TitleChosen() { }
    // A copy's size, given what DrawPicture recorded at the client's size: the client's.
    virtual QSize CopySize(const TRecordingDC &drawn) const;
    // The picture laid out in `room` on a page, below its caption.
    virtual void PrintPicture(QPainter &painter, QSize room) = 0;
    // The size a saved picture starts at: the client's.
    virtual QSize SavedSize() const;
    // The picture a file is saved with, laid out to `size`, on the white the file provides: what
    // DrawPicture draws at that size.
    virtual void SavePicture(QPainter &painter, QSize size);
    QMdiArea *Area() const;
    bool eventFilter(QObject *watched, QEvent *event) override;

    TSession &Session;
    const TPlxData &Store;

private:
    void EvRButtonUp(const QPoint &point);

    QPointer<QMdiArea> Parent;
    QPointer<TSessionItem> Shown;
    TPictureClient *Picture = nullptr;
    std::vector<QAction *> Actions; // one per row of the command table; none for a separator
    QRect Normal; // invalid until tracked
    QPoint Minimised {-1, -1};
};

// The rows of the context menu that every kind of window has, handled by TPictureWindow: a
// kind's command table takes them as they are.
namespace SharedCommand {
inline constexpr MenuCommand Title {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "ウィンドウタイトルの変更(&T)")};
inline constexpr MenuCommand ClearAll {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "全ウィンドウの内容を消去(&A)"),
    .Key = Qt::SHIFT | Qt::Key_F9,
    .Help = QT_TRANSLATE_NOOP("MenuCommand", "clear every window")};
inline constexpr MenuCommand Copy {
    .Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "ウィンドウの内容をクリップボードにコピー(&O)"),
    .Key = Qt::CTRL | Qt::Key_C,
    .Help = QT_TRANSLATE_NOOP("MenuCommand", "copy the picture to the clipboard (SVG and PNG)")};
inline constexpr MenuCommand SaveNumbers {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "数値を保存(&N)...")};
inline constexpr MenuCommand SavePicture {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "画像を保存(&G)...")};

// One of the rows above, by its label (a copy in a kind's table may point at another copy of the text).
inline bool IsShared(const MenuCommand &command)
{
    if (!command.Label)
        return false;
    const std::u16string_view label(command.Label);
    return label == Title.Label || label == ClearAll.Label || label == Copy.Label || label == SaveNumbers.Label
        || label == SavePicture.Label;
}
} // namespace SharedCommand

// Whether a kind's keys on the help page include the shared rows' (the first kind's do).
enum class SharedKeys { Listed, Omitted };

// The context menu's commands with their keys, in menu order, of a kind's command table.
template<class Row, std::size_t N>
std::vector<const MenuCommand *> KeyedCommands(const Row (&rows)[N], SharedKeys shared)
{
    std::vector<const MenuCommand *> keyed;
    for (const Row &row : rows)
        if (row.Command.Help && (shared == SharedKeys::Listed || !SharedCommand::IsShared(row.Command)))
            keyed.push_back(&row.Command);
    return keyed;
}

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

// The windows of one kind in an area, in creation order.
template<class Kind>
QList<Kind *> WindowsOfKind(const QMdiArea *area)
{
    QList<Kind *> list;
    for (QMdiSubWindow *w : area->subWindowList(QMdiArea::CreationOrder))
        if (auto *k = qobject_cast<Kind *>(w))
            list.append(k);
    return list;
}

// The picture windows of an area in creation order; other sub-windows are left out.
QList<TPictureWindow *> PictureWindows(const QMdiArea *area);
// The area's active window, if it is a picture window.
TPictureWindow *ActivePicture(const QMdiArea *area);
