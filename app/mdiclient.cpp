#include "mdiclient.h"

#include <QMdiSubWindow>
#include <cmath>

#include "analysismaker.h"
#include "analysiswin.h"
#include "errorreport.h"
#include "session.h"
#include "viewerwin.h"

TPlxMDIClient::TPlxMDIClient(TSession &session, QWidget *parent)
    : QMdiArea(parent), Session(session),
      Maker(std::make_unique<TAnalysisMaker>(
          session.Counts(), [this](const AnalysisSettings &s) { CreateAnalysis(s); }, [this] { TileChildren(); }))
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setBackground(palette().brush(QPalette::Dark));
}

QList<TViewerWindow *> TPlxMDIClient::ViewerWindows() const
{
    return ::ViewerWindows(this);
}

QList<TAnalysisWindow *> TPlxMDIClient::AnalysisWindows() const
{
    return ::AnalysisWindows(this);
}

AnalysisSettings TPlxMDIClient::NewAnalysisSettings()
{
    return TAnalysisWindow::NewSettings();
}

TPictureWindow *TPlxMDIClient::CreateNew(const TViewKind &kind)
{
    TPictureWindow *w = nullptr;
    ErrorReport::Guard([&] { w = kind.New(*this); });
    return w;
}

int &TPlxMDIClient::Counter(const TViewKind &kind)
{
    return &kind == &TViewerWindow::Kind  ? iChildId
        : &kind == &TAnalysisWindow::Kind ? iAnalysisId
                                          : Numbers.try_emplace(&kind, kind.FirstNumber).first->second;
}

int TPlxMDIClient::TakeNumber(const TViewKind &kind)
{
    return Counter(kind)++;
}

int TPlxMDIClient::NextNumber(const TViewKind &kind) const
{
    if (&kind == &TViewerWindow::Kind)
        return iChildId;
    if (&kind == &TAnalysisWindow::Kind)
        return iAnalysisId;
    const auto it = Numbers.find(&kind);
    return it == Numbers.end() ? kind.FirstNumber : it->second;
}

void TPlxMDIClient::SetNextNumber(const TViewKind &kind, int number)
{
    Counter(kind) = number;
}

void TPlxMDIClient::Place(TPictureWindow *view)
{
    AddWindow(view);
    view->show();
}

TAnalysisWindow *TPlxMDIClient::CreateAnalysis(const AnalysisSettings &settings, const AnalysisLook &look)
{
    TAnalysisWindow *w = nullptr;
    ErrorReport::Guard([&] {
        w = TAnalysisWindow::Make(*this, settings, look);
        Place(w);
    });
    return w;
}

TViewerWindow *TPlxMDIClient::CreateChildFor(UnitKey unit, const std::optional<AnalysisCondition> &trigger)
{
    TViewerWindow *w = nullptr;
    ErrorReport::Guard([&] {
        w = InitChild();
        DisplayStruct p = kNewWindowParam;
        if (trigger) {
            p.Event = trigger->Value;
            p.EventMask = trigger->Mask;
        }
        w->GetViewer().Set(p, unit.Channel, unit.Unit);
        AddWindow(w);
        w->show();
    });
    return w;
}

TPlxMDIClient::~TPlxMDIClient() = default;

void TPlxMDIClient::CreateAnalysesFor(const std::vector<UnitKey> &units, const AnalysisSettings &settings)
{
    for (const UnitKey &unit : units) {
        AnalysisSettings s = settings;
        s.Channel = unit.Channel;
        s.Unit = unit.Unit;
        Maker->Add(s);
    }
    Session.Counts().AddFirst(Maker.get());
}

void TPlxMDIClient::AddWindow(TPictureWindow *w)
{
    addSubWindow(w);
    w->Track();
    connect(w, &TPictureWindow::SaveNumbersWanted, this, &TPlxMDIClient::SaveNumbersWanted);
    connect(w, &TPictureWindow::AnalysisWanted, this, [this](const AnalysisSettings &s) { CreateAnalysis(s); });
}

TViewerWindow *TPlxMDIClient::InitChild()
{
    return TViewerWindow::Make(*this);
}

TViewerWindow *TPlxMDIClient::CreateChild()
{
    TViewerWindow *w = nullptr;
    ErrorReport::Guard([&] {
        w = InitChild();
        AddWindow(w);
        w->show();
    });
    return w;
}

void TPlxMDIClient::CloseChildren()
{
    closeAllSubWindows();
}

void TPlxMDIClient::CascadeChildren()
{
    cascadeSubWindows();
}

void TPlxMDIClient::TileChildren()
{
    QList<QMdiSubWindow *> windows;
    for (QMdiSubWindow *w : subWindowList(QMdiArea::StackingOrder))
        if (w->isVisible() && !w->isMinimized())
            windows.append(w);
    if (windows.isEmpty())
        return;
    const QRect area = viewport()->rect();
    const int n = static_cast<int>(windows.size());
    // Side by side; past three windows a grid whose columns hold the windows left over.
    const int cols = n <= 3 ? n : static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    int index = 0;
    for (int c = 0; c < cols; ++c) {
        const int inCol = n / cols + (c < n % cols ? 1 : 0);
        const int x0 = area.width() * c / cols;
        const int x1 = area.width() * (c + 1) / cols;
        for (int r = 0; r < inCol; ++r, ++index) {
            const int y0 = area.height() * r / inCol;
            const int y1 = area.height() * (r + 1) / inCol;
            QMdiSubWindow *w = windows[index];
            if (w->isMaximized())
                w->showNormal();
            w->setGeometry(x0, y0, x1 - x0, y1 - y0);
        }
    }
}

void TPlxMDIClient::KeepInView()
{
    const QRect area = viewport()->rect();
    for (QMdiSubWindow *w : subWindowList(QMdiArea::StackingOrder))
        if (w->isVisible() && !w->isMinimized() && !area.contains(w->geometry())) {
            TileChildren();
            return;
        }
}

void TPlxMDIClient::ArrangeIcons()
{
    // Minimised windows in a row along the bottom edge, left to right.
    int x = 0;
    const int bottom = viewport()->height();
    for (QMdiSubWindow *w : subWindowList(QMdiArea::CreationOrder)) {
        if (!w->isMinimized())
            continue;
        const QSize size = w->size();
        if (x > 0 && x + size.width() > viewport()->width())
            x = 0;
        w->move(x, bottom - size.height());
        x += size.width();
    }
}
