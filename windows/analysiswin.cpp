#include "analysiswin.h"

#include <QAction>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMenu>
#include <QPainter>
#include <algorithm>

#include "analysisdialog.h"
#include "dataproc.h"
#include "dialogs.h"
#include "errorreport.h"
#include "numbers.h"
#include "painterdc.h"
#include "recordingdc.h"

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
        .Handler = &TPictureWindow::CmSetTitle},
    {},
    {.Command = {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "次のトリガーから数え直す(&L)"),
         .Key = Qt::Key_F9,
         .Help = QT_TRANSLATE_NOOP("MenuCommand", "analysis window: count again from the next trigger")},
        .Handler = &TAnalysisWindow::CmReset},
    {.Command = {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "全ウィンドウの内容を消去(&A)"),
         .Key = Qt::SHIFT | Qt::Key_F9},
        .Handler = &TPictureWindow::CmClearAll},
    {.Command = {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "ウィンドウの内容をクリップボードにコピー(&O)"),
         .Key = Qt::CTRL | Qt::Key_C},
        .Handler = &TPictureWindow::CmEditCopy},
    {},
    {.Command = {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "数値を保存(&N)...")},
        .Handler = &TPictureWindow::CmSaveNumbers},
};

} // namespace

TAnalysisWindow::TAnalysisWindow(
    QMdiArea *parent, const QString &title, const TPlxData &store, AnalysisSettings settings, AnalysisLook look)
    : TPictureWindow(parent, title, store), Engine(std::make_unique<TAnalysisEngine>(store, std::move(settings))),
      View(look)
{
    Picture = new TAnalysisClient(this);
    Picture->setWhatsThis(
        tr("Response of the unit to each condition over every trial so far: the newest trials' raster above, the "
           "smoothed rate with its SEM band below, the baseline span shaded, the trigger in red; the table gives "
           "each condition's trials, baseline, peak and latency. The right mouse button opens the window's menu."));
    SetClient(Picture, Picture);
    for (const AnalysisCommand &row : kCommands)
        AddCommand(row.Command.Label ? &row.Command : nullptr, [this, handler = row.Handler] { (this->*handler)(); });
    // Shown empty, as counting, until the first count is complete.
    Opening = true;
    Refresh();
    StartCount(std::make_unique<TAnalysisEngine>(store, Engine->Settings()), View);
}

TAnalysisWindow::~TAnalysisWindow()
{
    TCountQueue::Instance().Remove(this);
}

void TAnalysisWindow::StartCount(std::unique_ptr<TAnalysisEngine> engine, const AnalysisLook &look)
{
    Next = std::move(engine);
    NextLook = look;
    NextLimit = 0;
    TCountQueue::Instance().Add(this);
}

std::uint64_t TAnalysisWindow::RecordsToCount() const
{
    return Store.GetTotalRead();
}

bool TAnalysisWindow::CountStep(qint64 ms)
{
    if (!Next)
        return true;
    const std::optional<bool> complete = CountInSteps(*Next, NextLimit, ms, Store);
    if (!complete) {
        CancelCount(); // reported; the window keeps what it showed
        return true;
    }
    if (!*complete)
        return false;
    Engine = std::move(Next);
    View = NextLook;
    Opening = false;
    Raster = {};
    KeptValid = false;
    Stale = true;
    RepaintNow();
    return true;
}

void TAnalysisWindow::CancelCount()
{
    TCountQueue::Instance().Remove(this);
    Next.reset();
    if (Opening) // the command that opened it is undone, once the command has returned
        QMetaObject::invokeMethod(this, &QMdiSubWindow::close, Qt::QueuedConnection);
}

void TAnalysisWindow::SetSettings(const AnalysisSettings &settings, const AnalysisLook &look)
{
    if (settings == Settings()) {
        // Names, colours and the look are drawn but not part of the numbers compared.
        if (Next) {
            NextLook = look;
            return;
        }
        View = look;
        KeptValid = false;
        Stale = true; // the raster's rows are the look's
        RepaintNow();
        return;
    }
    auto engine = std::make_unique<TAnalysisEngine>(Store, settings);
    engine->SetFirstRecord(CountFrom());
    StartCount(std::move(engine), look);
}

void TAnalysisWindow::SetCountFrom(std::uint32_t record)
{
    if (Next)
        Next->SetFirstRecord(record); // counts afresh at its next step, up to where it had come
    if (Opening)
        return;
    Engine->SetFirstRecord(record);
    Engine->Rebuild();
    Stale = true;
    Refresh();
}

void TAnalysisWindow::Update()
{
    if (Opening)
        return; // nothing is shown yet; the count follows the store by itself
    Engine->Update();
    // Worked out at the next repaint: while catching up, a window folds many reads to a repaint.
    Stale = true;
}

void TAnalysisWindow::RepaintNow()
{
    ErrorReport::Guard([this] { Refresh(); });
    TPictureWindow::RepaintNow();
}

void TAnalysisWindow::Restart()
{
    if (Next) {
        // Another recording: what was being counted starts again on it.
        Next = std::make_unique<TAnalysisEngine>(Store, Next->Settings());
        NextLimit = 0;
    }
    if (Opening)
        return;
    Raster = {};
    Engine->SetFirstRecord(0);
    Engine->Rebuild();
    Stale = true;
    Refresh();
    RepaintNow();
}

void TAnalysisWindow::Refresh()
{
    // The raster's rows depend on what the store can still read as well as on the engine.
    const std::uint32_t stored = Store.GetTotalRead();
    if (!Stale && stored == RefreshedAt)
        return;
    Engine->CollectRaster(View.Rows, Raster);
    Engine->Compute(NextShown);
    if (!SamePicture(NextShown, Shown)) {
        std::swap(NextShown, Shown);
        KeptValid = false;
    }
    if (!SamePicture(Raster, DrawnRaster)) {
        DrawnRaster = Raster;
        KeptValid = false;
    }
    Stale = false;
    RefreshedAt = stored;
}

// Draws what the engine holds, worked out once after each change: a repaint, a copy or a print
// of the same state computes nothing.
void TAnalysisWindow::DrawPicture(TDC &dc, QSize size)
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
    static const AnalysisLabels counting = [] {
        AnalysisLabels l = labels;
        l.NoTrials = tr("集計中…").toStdString();
        return l;
    }();
    DrawAnalysis(dc, Engine->Settings(), Shown, Raster, View, size.width(), size.height(), Opening ? counting : labels);
}

std::exception_ptr TAnalysisWindow::PaintClient(QPainter &painter)
{
    try {
        Refresh(); // a paint of Qt's own, before the window's repaint came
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
                DrawPicture(dc, size);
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
                DrawPicture(dc, size);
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

std::vector<const MenuCommand *> TAnalysisWindow::KeyCommands()
{
    return KeyedCommands(kCommands);
}

void TAnalysisWindow::CmSettings()
{
    ErrorReport::Guard([this] {
        AnalysisSettings s = Settings();
        AnalysisLook look = Look();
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

void TAnalysisWindow::CmReset()
{
    ErrorReport::Guard([this] {
        // The records stored so far hold no trigger of the new count.
        SetCountFrom(Store.GetTotalRead());
        RepaintNow();
    });
}

void TAnalysisWindow::CmClear()
{
    CmReset();
}

void TAnalysisWindow::PrintPicture(QPainter &painter, QSize room)
{
    const QSize shown = Picture->size();
    const double scale = std::max(1.0,
        std::min(
            room.width() / std::max(1.0, shown.width() * 1.0), room.height() / std::max(1.0, shown.height() * 1.0)));
    const int pw = static_cast<int>(room.width() / scale), ph = static_cast<int>(room.height() / scale);
    painter.scale(scale, scale);
    TPainterDC dc(painter);
    DrawPicture(dc, QSize(pw, ph));
}

std::string TAnalysisWindow::Numbers(const SnapshotSource &source, bool csv)
{
    const AnalysisResult r = Result();
    // The numbers the picture shows, of the settings they were counted with.
    const AnalysisSettings &shown = Engine->Settings();
    return csv ? AnalysisCsv(shown, r)
               : AnalysisSnapshotJson(shown, r, source.File, source.ProgramVersion, Engine->FirstRecord());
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

QList<TAnalysisWindow *> AnalysisWindows(const QMdiArea *area)
{
    return WindowsOfKind<TAnalysisWindow>(area);
}
