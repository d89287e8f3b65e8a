#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "analysis.h"

class TPlxData;

// One unit of the recording: its spikes and, with conditions, its response to each.
struct UnitRow {
    UnitKey Unit;
    std::uint64_t Spikes = 0;
    std::vector<AnalysisSummary> Conditions; // one per condition; empty without conditions
    int Best = -1; // the condition with the largest max z; -1 while none has one
};

// Every channel and unit with a spike among the records read, with its firing and, for a set
// of conditions, the summary one analysis engine per unit would give: one engine counts every
// unit's spikes in each trial's window at once, so a table of hundreds of units costs about
// what one analysis window does. Testing every unit and condition at once, the table adjusts
// their p-values (Benjamini-Hochberg) and calls significant what stays within alpha.
class TUnitOverview
{
public:
    explicit TUnitOverview(const TPlxData &store);
    ~TUnitOverview();
    TUnitOverview(const TUnitOverview &) = delete;
    TUnitOverview &operator=(const TUnitOverview &) = delete;

    // The conditions and analysis settings (their channel and unit are not used); none, or
    // settings out of range, count spikes only. Trials are counted afresh at the next Update.
    void SetAnalysis(std::optional<AnalysisSettings> settings);
    const std::optional<AnalysisSettings> &Analysis() const { return Settings; }
    // Whether the rows carry a summary per condition.
    bool HasConditions() const { return Engine != nullptr; }
    // The engine of the conditions, none without: its counted trials and each unit's statistics.
    const TAnalysisEngine *AnalysisEngine() const { return Engine.get(); }

    // Takes only the first `records` stored records (a snapshot of an earlier moment); the
    // default takes all. Applies from the next Update.
    void SetRecordLimit(std::uint32_t records);

    // Reads what the store added since the last call.
    void Update();
    // The same without summarizing the conditions: a batch reader that hands on every Update
    // of a long read summarizes once, by an Update at its end.
    void Take();

    // By channel, then unit.
    const std::vector<UnitRow> &Rows() const { return Table; }
    // Spikes x 1000 / (latest - earliest time) over every record read, whatever its type; none
    // while that span is 0.
    std::optional<double> RateHz(const UnitRow &row) const;
    // The earliest and the latest time among the records read.
    std::optional<std::uint32_t> OldestMs() const { return Oldest; }
    std::optional<std::uint32_t> NewestMs() const { return Newest; }
    std::uint32_t TotalRead() const { return Counted; }
    // Goes up whenever a row changes.
    std::uint64_t Generation() const { return Changes; }

private:
    void Restart();
    void AddRows();
    void Summarize();
    void Adjust();

    const TPlxData *Store;
    std::optional<AnalysisSettings> Settings;
    std::unique_ptr<TAnalysisEngine> Engine;
    std::vector<UnitRow> Table;
    std::vector<std::optional<std::size_t>> Slots; // per row: the engine's slot once it has one
    TUnitIndex RowIndex; // row by channel and unit
    std::vector<UnitRow> Fresh; // units first met in the read being taken, with their spikes
    TUnitIndex FreshIndex; // their places in Fresh
    std::uint32_t Limit = ~std::uint32_t {0};
    std::uint32_t Counted = 0; // records read
    std::uint64_t Recording = 0; // the store's generation the rows belong to
    std::optional<std::uint32_t> Oldest, Newest; // earliest and latest time read
    std::vector<std::uint64_t> Seen; // per condition: the engine's generation last summarised
    bool Resummarize = true; // every condition, rows having come or gone
    std::vector<AnalysisSummary> BySlot; // one condition's summaries, by the engine's slot
    AnalysisSummary NoSlot;
    std::uint64_t Changes = 0;
};
