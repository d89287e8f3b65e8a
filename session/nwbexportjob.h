#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "countqueue.h"
#include "nwbexport.h"
#include "unitoverview.h"

class TPlxData;

// The records read so far as an NWB file, with the unit overview's conditions and settings:
// counted a slice at a time from the event loop by the session's count queue (its progress
// shown, Esc drops it and writes nothing), then written whole. `done` hears once how it ended:
// an empty text when written, else what went wrong; none when cancelled.
class TNwbExport : public TCounting
{
public:
    TNwbExport(const TPlxData &store, std::optional<AnalysisSettings> settings, std::string path, nwb::Metadata meta,
        std::function<void(const std::optional<QString> &problem)> done);

    bool CountStep(qint64 ms) override;
    void CancelCount() override { Done(std::nullopt); }
    std::uint64_t CountedRecords() const override { return Counted; }
    std::uint64_t RecordsToCount() const override { return Total; }

private:
    const TPlxData &Store;
    std::string Path;
    nwb::Metadata Meta;
    std::function<void(const std::optional<QString> &)> Done;
    nwb::TRecordsTaken Records;
    TUnitOverview Overview;
    std::uint64_t Recording;
    std::uint32_t Total;
    std::uint32_t Counted = 0;
};
