/*
 * Keeps a raster engine in step with the store. UpdateFlag lets Update run the engine once per
 * read, and ReadWaiting, Restart and WorkspaceRestored clear it. Numbers gathers the engine's
 * picture and writes it as CSV or JSON.
 */
#include "vieweritem.h"

#include "dataproc.h"
#include "numbers.h"
#include "session.h"

TViewerItem::TViewerItem(TSession &session) : TSessionItem(session), Engine(session.Store())
{
    Engine.UseIndex(&session.SharedIndex());
    Engine.Set(kNewWindowParam, 1, 1);
}

void TViewerItem::Update()
{
    if (!UpdateFlag) {
        Engine.Update();
        // Set after the engine returns, so a throw leaves the read still to be taken in.
        UpdateFlag = true;
    }
    Q_EMIT Folded();
}

void TViewerItem::Restart()
{
    UpdateFlag = false;
    Q_EMIT Restarted();
}

void TViewerItem::WorkspaceRestored()
{
    UpdateFlag = false;
    Session().Report().Guard([this] { Engine.Clear(); });
    Q_EMIT Restored();
}

std::string TViewerItem::Numbers(const SnapshotSource &source, NumbersFormat format)
{
    PethReport report;
    report.ADFrequency = Store().GetADFreq();
    report.TotalRead = Store().GetTotalRead();
    report.Channel = Engine.GetChannel();
    report.Unit = Engine.GetUnit();
    Engine.GetParam(report.Param);
    report.Picture = Engine.Picture();
    return format == NumbersFormat::Csv
        ? ReportToCsv(report)
        : ViewerSnapshotJson(report, source.File, source.ProgramVersion, Engine.HasDropped());
}
