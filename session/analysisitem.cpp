#include "analysisitem.h"

#include <utility>

#include "dataproc.h"
#include "numbers.h"
#include "session.h"

namespace {

// An engine of the session's store, sharing the index of its reads with the session's others.
std::unique_ptr<TAnalysisEngine> NewEngine(TSession &session, AnalysisSettings settings)
{
    auto engine = std::make_unique<TAnalysisEngine>(session.Store(), std::move(settings));
    engine->UseIndex(&session.SharedIndex());
    return engine;
}

} // namespace

TAnalysisItem::TAnalysisItem(TSession &session, AnalysisSettings settings, AnalysisLook look)
    : TSessionItem(session), Engine(NewEngine(session, std::move(settings))), View(look)
{
    // Shown empty, as counting, until the first count is complete.
    Opening = true;
    Refresh();
    StartCount(NewEngine(session, Engine->Settings()), View);
}

TAnalysisItem::~TAnalysisItem()
{
    Session().Counts().Remove(this);
}

void TAnalysisItem::StartCount(std::unique_ptr<TAnalysisEngine> engine, const AnalysisLook &look)
{
    Next.Start(std::move(engine));
    NextLook = look;
    Session().Counts().Add(this);
}

std::uint64_t TAnalysisItem::RecordsToCount() const
{
    return Store().GetTotalRead();
}

bool TAnalysisItem::CountStep(qint64 ms)
{
    if (!Next.Running())
        return true;
    bool failed = false;
    std::unique_ptr<TAnalysisEngine> counted
        = Next.Step(ms, Session().Counts().StepRecords(), Store(), Session().Report(), failed);
    if (failed) {
        CancelCount(); // reported; the item keeps what it showed
        return true;
    }
    if (!counted)
        return false;
    Engine = std::move(counted);
    View = NextLook;
    Opening = false;
    Rows = {};
    Stale = true;
    Q_EMIT PictureChanged();
    Q_EMIT RepaintWanted();
    return true;
}

void TAnalysisItem::CancelCount()
{
    Session().Counts().Remove(this);
    Next.Cancel();
    if (Opening)
        Q_EMIT OpenCancelled();
}

void TAnalysisItem::SetSettings(const AnalysisSettings &settings, const AnalysisLook &look)
{
    if (settings == Settings()) {
        // Names, colours and the look are drawn but not part of the numbers compared.
        if (Next.Running()) {
            NextLook = look;
            return;
        }
        View = look;
        Stale = true; // the raster's rows are the look's
        Q_EMIT PictureChanged();
        Q_EMIT RepaintWanted();
        return;
    }
    auto engine = NewEngine(Session(), settings);
    engine->SetFirstRecord(CountFrom());
    StartCount(std::move(engine), look);
}

void TAnalysisItem::SetCountFrom(std::uint32_t record)
{
    if (TAnalysisEngine *next = Next.Counting())
        next->SetFirstRecord(record); // counts afresh at its next step, up to where it had come
    if (Opening)
        return;
    Engine->SetFirstRecord(record);
    Engine->Rebuild();
    Stale = true;
    Refresh();
}

void TAnalysisItem::Update()
{
    if (Opening)
        return; // nothing is shown yet; the count follows the store by itself
    Engine->Update();
    // Worked out at the next repaint: while catching up, an item folds many reads to a repaint.
    Stale = true;
}

void TAnalysisItem::Restart()
{
    if (Next.Running()) {
        // Another recording: what was being counted starts again on it.
        Next.Start(NewEngine(Session(), Next.Counting()->Settings()));
    }
    if (Opening)
        return;
    Rows = {};
    Engine->SetFirstRecord(0);
    Engine->Rebuild();
    Stale = true;
    Refresh();
    Q_EMIT RepaintWanted();
}

void TAnalysisItem::Refresh()
{
    // The raster's rows depend on what the store can still read as well as on the engine.
    const std::uint32_t stored = Store().GetTotalRead();
    if (!Stale && stored == RefreshedAt)
        return;
    Engine->CollectRaster(View.Rows, Rows);
    Engine->Compute(NextShown);
    bool changed = false;
    if (!SamePicture(NextShown, ShownResult)) {
        std::swap(NextShown, ShownResult);
        changed = true;
    }
    if (!SamePicture(Rows, DrawnRows)) {
        DrawnRows = Rows;
        changed = true;
    }
    Stale = false;
    RefreshedAt = stored;
    if (changed)
        Q_EMIT PictureChanged();
}

std::string TAnalysisItem::Numbers(const SnapshotSource &source, NumbersFormat format)
{
    const AnalysisResult r = Result();
    // The numbers the picture shows, of the settings they were counted with.
    const AnalysisSettings &shown = Engine->Settings();
    return format == NumbersFormat::Csv
        ? AnalysisCsv(shown, r)
        : AnalysisSnapshotJson(shown, r, source.File, source.ProgramVersion, Engine->FirstRecord());
}
