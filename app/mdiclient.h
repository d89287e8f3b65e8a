#pragma once

#include <QMdiArea>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "analysis.h"
#include "analysisplot.h"
#include "unitoverview.h"
#include "viewkind.h"

class TAnalysisMaker;
class TAnalysisWindow;
class TPictureWindow;
class TSession;
class TViewerWindow;

// The area the windows live in: it makes and numbers new windows and lays them out (tile,
// cascade, icons). Each window shows an item of the session, whose refresh cycle feeds it.
class TPlxMDIClient : public QMdiArea, public TViewHost
{
    Q_OBJECT
public:
    // New windows show new items of `session`.
    explicit TPlxMDIClient(TSession &session, QWidget *parent = nullptr);
    ~TPlxMDIClient() override;

    int GetChildId() const { return iChildId; }
    void SetChildId(int id) { iChildId = id; }

    // A new view of a kind, shown: a Window menu command.
    TPictureWindow *CreateNew(const TViewKind &kind);
    TSession &ViewSession() override { return Session; }
    QMdiArea &ViewArea() override { return *this; }
    // The next number of a kind, counted per kind and kept by the workspace for both kinds.
    int TakeNumber(const TViewKind &kind) override;
    int NextNumber(const TViewKind &kind) const override;
    void SetNextNumber(const TViewKind &kind, int number) override;
    void Join(TPictureWindow *view) override { AddWindow(view); }
    // Added, shown, and placed where it covers no other window, else a step from the active one.
    void Place(TPictureWindow *view) override;
    // Where a window of `size` covers no visible window but `placed`: the topmost, then leftmost
    // such place in the area, at that size, else shortened to the room there down to `least`;
    // else a title bar's height down and right of the active window, or the corner.
    QRect FreeSpot(QSize size, QSize least, const QMdiSubWindow *placed) const;

    // A new viewer window titled "Window %d", not yet shown.
    TViewerWindow *InitChild();
    // InitChild, then shows it: the new-window command.
    TViewerWindow *CreateChild();
    void CloseChildren();
    void ArrangeIcons();
    void CascadeChildren();
    // Side by side: columns of equal width, widened (and rows lengthened) where a window would
    // be smaller than it reads; the area then scrolls.
    void TileChildren();
    // Tiles the windows when one reaches past the area, as after a panel beside it has taken room.
    void KeepInView();

    // The viewer windows in creation order.
    QList<TViewerWindow *> ViewerWindows() const;
    // The analysis windows in creation order.
    QList<TAnalysisWindow *> AnalysisWindows() const;

    int GetAnalysisId() const { return iAnalysisId; }
    void SetAnalysisId(int id) { iAnalysisId = id; }
    // A new analysis window titled from its unit, numbered by its own counter, shown.
    TAnalysisWindow *CreateAnalysis(const AnalysisSettings &settings, const AnalysisLook &look = {});
    // The settings of a new analysis window: channel 1, unit 1, the trigger of a new viewer window.
    static AnalysisSettings NewAnalysisSettings();
    // A new viewer window for a unit, triggered on the condition given, else as a new window is.
    TViewerWindow *CreateChildFor(UnitKey unit, const std::optional<AnalysisCondition> &trigger);
    // An analysis window per unit with these settings and its channel and unit; then tiles. The
    // windows are made in slices from the count queue, begun within this call when its turn has
    // time left.
    void CreateAnalysesFor(const std::vector<UnitKey> &units, const AnalysisSettings &settings);

    // Adds a window to the area, which keeps track of its normal position and size from then on.
    void AddWindow(TPictureWindow *w);

Q_SIGNALS:
    // A window's menu asks for its numbers to be saved.
    void SaveNumbersWanted(TPictureWindow *window);

private:
    // The smallest size a window reads at, its frame included; none for a window of no such size.
    QSize Readable(QMdiSubWindow *w) const;

    TSession &Session;
    int iChildId = 0;
    int iAnalysisId = 1;
    std::map<const TViewKind *, int> Numbers; // of the kinds beside these two
    int &Counter(const TViewKind &kind);
    std::unique_ptr<TAnalysisMaker> Maker;
};
