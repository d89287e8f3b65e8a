/*
 * Raises one record limit over two engines in step, then hands both to the NWB writer in the call
 * that reaches the total. That total is taken at construction, so records arriving later stay out
 * of the file. Each way a step can end the job calls Done first and then returns true.
 */
#include "nwbexportjob.h"

#include <QElapsedTimer>

#include "dataproc.h"
#include "h5writer.h"

namespace {

// Records a slice takes before the clock is read again.
constexpr std::uint32_t kStepRecords = 1u << 16;

} // namespace

TNwbExport::TNwbExport(const TPlxData &store, std::optional<AnalysisSettings> settings, std::string path,
    nwb::Metadata meta, std::function<void(const std::optional<QString> &problem)> done)
    : Store(store), Path(std::move(path)), Meta(std::move(meta)), Done(std::move(done)), Records(store),
      Overview(store), Recording(store.Generation()), Total(store.GetTotalRead())
{
    Overview.SetAnalysis(std::move(settings));
    // Both limits start at 0 to match Counted; CountStep raises them together.
    Records.SetRecordLimit(0);
    Overview.SetRecordLimit(0);
}

bool TNwbExport::CountStep(qint64 ms)
{
    // What the engines hold came from the earlier recording, so going on would mix two.
    if (Store.Generation() != Recording) {
        Done(QStringLiteral("the recording started over before it was written: nothing is written"));
        return true;
    }
    QElapsedTimer clock;
    clock.start();
    do {
        // Comparing the remainder cannot wrap round as a sum could: 150000 records go 65536,
        // 131072, 150000.
        Counted = Total - Counted > kStepRecords ? Counted + kStepRecords : Total;
        Records.SetRecordLimit(Counted);
        Records.Take();
        Overview.SetRecordLimit(Counted);
        Overview.Take();
    } while (Counted < Total && clock.elapsed() < ms);
    if (Counted < Total)
        return false;
    Overview.Update();
    const std::optional<PL_FileHeader> header = nwb::ReadHeader(Store.GetFile());
    if (!header) {
        Done(QStringLiteral("%1: its header cannot be read").arg(QString::fromStdString(Store.GetFile())));
        return true;
    }
    std::vector<std::string> warnings;
    try {
        nwb::WriteNwb(Path, Meta, *header, Store.GetADFreq(), Records, Overview, warnings);
    } catch (const nwb::Error &e) {
        Done(QString::fromStdString(e.what()));
        return true;
    }
    Done(QString());
    return true;
}
