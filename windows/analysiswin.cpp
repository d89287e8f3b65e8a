#include "analysiswin.h"

#include <QAction>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMenu>
#include <QPainter>

#include "analysisdialog.h"
#include "dataproc.h"
#include "dialogs.h"
#include "errorreport.h"
#include "painterdc.h"
#include "recordingdc.h"
#include "viewerwin.h"

// The client area: the picture at the window's size.
class TAnalysisClient : public TPictureClient
{
public:
    explicit TAnalysisClient(QWidget *parent) : TPictureClient(parent) { setMinimumSize(200, 150); }
    QSize sizeHint() const override { return {560, 420}; }
};

namespace {

struct AnalysisCommand {
    MenuCommand Command;
    void (TAnalysisWindow::*Handler)() = nullptr;
};

const AnalysisCommand kCommands[] = {
    {.Command = {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "解析設定(&D)..."),
         .Key = Qt::CTRL | Qt::Key_D,
         .Help = QT_TRANSLATE_NOOP(
             "MenuCommand", "analysis settings: conditions, bins, baseline, response criteria, filters")},
        .Handler = &TAnalysisWindow::CmSettings},
    {.Command = {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "ウィンドウタイトルの変更(&T)")},
        .Handler = &TAnalysisWindow::CmSetTitle},
    {},
    {.Command = {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "次のトリガーから数え直す(&L)"),
         .Key = Qt::Key_F9,
         .Help = QT_TRANSLATE_NOOP("MenuCommand", "analysis window: count again from the next trigger")},
        .Handler = &TAnalysisWindow::CmReset},
    {.Command = {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "全ウィンドウの内容を消去(&A)"),
         .Key = Qt::SHIFT | Qt::Key_F9},
        .Handler = &TAnalysisWindow::CmResetAll},
    {.Command = {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "ウィンドウの内容をクリップボードにコピー(&O)"),
         .Key = Qt::CTRL | Qt::Key_C},
        .Handler = &TAnalysisWindow::CmEditCopy},
    {},
    {.Command = {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "数値を保存(&N)...")},
        .Handler = &TAnalysisWindow::CmSaveNumbers},
};

} // namespace

TAnalysisWindow::TAnalysisWindow(
    QMdiArea *parent, const QString &title, const TPlxData &store, AnalysisSettings settings, AnalysisLook look)
    : Store(store), Engine(std::make_unique<TAnalysisEngine>(store, std::move(settings))), View(look), Parent(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    setWindowIcon(QGuiApplication::windowIcon());
    Picture = new TAnalysisClient(this);
    Picture->OnPaint = [this](QPainter &painter) { return PaintClient(painter); };
    Picture->OnRightRelease = [this](const QPoint &point) { EvRButtonUp(point); };
    Picture->setWhatsThis(
        tr("Response of the unit to each condition over every trial so far: the newest trials' raster above, the "
           "smoothed rate with its SEM band below, the baseline span shaded, the trigger in red; the table gives "
           "each condition's trials, baseline, peak and latency. The right mouse button opens the window's menu."));
    setWidget(Picture);
    for (const AnalysisCommand &row : kCommands) {
        QAction *action = nullptr;
        if (row.Command.Label) {
            action = MakeAction(row.Command, this, Qt::WidgetWithChildrenShortcut);
            addAction(action);
            connect(action, &QAction::triggered, this, row.Handler);
        }
        Actions.push_back(action);
    }
    Engine->Rebuild();
}

TAnalysisWindow::~TAnalysisWindow() = default;

QWidget *TAnalysisWindow::Client() const
{
    return Picture;
}

QMdiArea *TAnalysisWindow::Area() const
{
    if (QMdiArea *area = mdiArea())
        return area;
    return Parent.data();
}

void TAnalysisWindow::SetSettings(const AnalysisSettings &settings, const AnalysisLook &look)
{
    const std::uint32_t from = CountFrom();
    if (!(settings == Engine->Settings())) {
        Raster = {};
        Engine = std::make_unique<TAnalysisEngine>(Store, settings);
        Engine->SetFirstRecord(from);
        Engine->Rebuild();
    }
    View = look;
    // Names, colours and the look are drawn but not part of the numbers compared.
    KeptValid = false;
    Stale = true;
    RepaintNow();
}

void TAnalysisWindow::SetCountFrom(std::uint32_t record)
{
    Engine->SetFirstRecord(record);
    Engine->Rebuild();
    Stale = true;
}

void TAnalysisWindow::Update()
{
    Engine->Update();
    Stale = true;
}

void TAnalysisWindow::RepaintNow()
{
    Picture->repaint();
}

void TAnalysisWindow::Restart()
{
    Raster = {};
    Engine->SetFirstRecord(0);
    Engine->Rebuild();
    Stale = true;
    RepaintNow();
}

void TAnalysisWindow::Refresh() const
{
    // The raster's rows depend on what the store can still read as well as on the engine.
    const std::uint32_t stored = Store.GetTotalRead();
    if (!Stale && stored == RefreshedAt)
        return;
    Engine->CollectRaster(View.Rows, Raster);
    Engine->Compute(NextNumbers);
    if (!SamePicture(NextNumbers, Numbers)) {
        std::swap(NextNumbers, Numbers);
        KeptValid = false;
    }
    if (!SamePicture(Raster, DrawnRaster)) {
        DrawnRaster = Raster;
        KeptValid = false;
    }
    Stale = false;
    RefreshedAt = stored;
}

void TAnalysisWindow::DrawPicture(TDC &dc, int width, int height) const
{
    Refresh();
    static const AnalysisLabels labels = [] {
        AnalysisLabels l;
        l.Condition = tr("条件").toStdString();
        l.Trials = tr("試行").toStdString();
        l.Baseline = tr("ベースライン (imp/s)").toStdString();
        l.Peak = tr("ピーク (imp/s @ ms)").toStdString();
        l.Latency = tr("潜時 (ms)").toStdString();
        l.Responsive = tr("応答").toStdString();
        l.PValue = tr("p").toStdString();
        l.OnsetOffset = tr("開始–終了").toStdString();
        l.Needed = tr("必要試行").toStdString();
        l.NeededMore = tr("あと約 %1 試行").toStdString();
        l.NoTrials = tr("完了した試行はまだありません").toStdString();
        return l;
    }();
    DrawAnalysis(dc, Engine->Settings(), Numbers, Raster, View, width, height, labels);
}

std::exception_ptr TAnalysisWindow::PaintClient(QPainter &painter)
{
    try {
        Refresh();
        const QSize size = Picture->size();
        const qreal ratio = Picture->devicePixelRatioF();
        if (!KeptValid || Kept.size() != size * ratio || Kept.devicePixelRatio() != ratio
            || KeptFont != painter.font()) {
            // Drawn as on the window itself: the painter's font, pen and hints, on white.
            KeptValid = false;
            if (Kept.size() != size * ratio)
                Kept = QPixmap(size * ratio);
            if (Kept.isNull()) { // too large to keep: drawn straight onto the window
                painter.fillRect(Picture->rect(), Qt::white);
                TPainterDC dc(painter);
                DrawPicture(dc, size.width(), size.height());
                return nullptr;
            }
            Kept.setDevicePixelRatio(ratio);
            Kept.fill(Qt::white);
            QPainter on(&Kept);
            on.setFont(painter.font());
            on.setPen(painter.pen());
            on.setBrush(painter.brush());
            on.setLayoutDirection(painter.layoutDirection());
            on.setRenderHints(painter.renderHints());
            {
                TPainterDC dc(on);
                DrawPicture(dc, size.width(), size.height());
            }
            KeptFont = painter.font();
            KeptValid = true;
        }
        painter.drawPixmap(0, 0, Kept);
    } catch (...) {
        KeptValid = false;
        painter.fillRect(Picture->rect(), Qt::white);
        return std::current_exception();
    }
    return nullptr;
}

void TAnalysisWindow::EvRButtonUp(const QPoint &point)
{
    ErrorReport::Guard([this, point] {
        QMenu menu(this);
        for (QAction *action : Actions) {
            if (action)
                menu.addAction(action);
            else
                menu.addSeparator();
        }
        WindowModal::Popup(menu, Picture->mapToGlobal(point));
    });
}

std::vector<const MenuCommand *> TAnalysisWindow::KeyCommands()
{
    std::vector<const MenuCommand *> keyed;
    for (const AnalysisCommand &row : kCommands)
        if (row.Command.Help)
            keyed.push_back(&row.Command);
    return keyed;
}

void TAnalysisWindow::CmSettings()
{
    ErrorReport::Guard([this] {
        AnalysisSettings s = Engine->Settings();
        AnalysisLook look = View;
        const TPlxData &store = Store;
        TAnalysisDialog dialog(this, s, look, [&store] { return CountStrobeValues(store); });
        QPointer<TAnalysisWindow> self(this);
        const int result = dialog.Execute();
        if (!self || result == IDCANCEL)
            return;
        if (result == IDAPPLYALL) {
            ForEachChild(Area(), [&](QMdiSubWindow *w) { SetAnalysisSettings(w, s, look); });
            // This window takes its own channel and unit as typed.
        }
        SetSettings(s, look);
    });
}

void TAnalysisWindow::CmSetTitle()
{
    ErrorReport::Guard([this] { WindowModal::AskTitle(this); });
}

void TAnalysisWindow::CmReset()
{
    ErrorReport::Guard([this] {
        // The records stored so far hold no trigger of the new count.
        SetCountFrom(Store.GetTotalRead());
        RepaintNow();
    });
}

void TAnalysisWindow::CmResetAll()
{
    ErrorReport::Guard([this] { ForEachChild(Area(), [](QMdiSubWindow *w) { ClearClientArea(w); }); });
}

void TAnalysisWindow::CmEditCopy()
{
    ErrorReport::Guard([this] {
        TRecordingDC recording;
        const QSize size = Picture->size();
        DrawPicture(recording, size.width(), size.height());
        WindowModal::CopyPicture(recording, size);
    });
}

void TAnalysisWindow::CmSaveNumbers()
{
    Q_EMIT SaveNumbersWanted(this);
}

void ResetAnalysis(QMdiSubWindow *w)
{
    if (auto *a = qobject_cast<TAnalysisWindow *>(w))
        a->CmReset();
}

void SetAnalysisSettings(QMdiSubWindow *w, const AnalysisSettings &settings, const AnalysisLook &look)
{
    auto *a = qobject_cast<TAnalysisWindow *>(w);
    if (!a)
        return;
    AnalysisSettings s = settings;
    s.Channel = a->Settings().Channel;
    s.Unit = a->Settings().Unit;
    a->SetSettings(s, look);
}
