#include "unitoverview.h"

#include <algorithm>
#include <cmath>

#include "dataproc.h"
#include "records.h"
#include "strobes.h"

TUnitOverview::TUnitOverview(const TPlxData &store) : Store(&store), Recording(store.Generation())
{ }

TUnitOverview::~TUnitOverview() = default;

void TUnitOverview::SetAnalysis(std::optional<AnalysisSettings> settings)
{
    Settings = std::move(settings);
    Engine.reset();
    if (Settings && !ValidateAnalysis(*Settings, AnalysisScope::AllUnits)) {
        Engine = std::make_unique<TAnalysisEngine>(*Store, *Settings, AnalysisScope::AllUnits);
        Engine->SetRecordLimit(Limit);
    }
    std::fill(Slots.begin(), Slots.end(), std::nullopt);
    for (UnitRow &row : Table) {
        row.Conditions.clear();
        row.Best = -1;
    }
    Resummarize = true;
    ++Changes;
}

void TUnitOverview::SetRecordLimit(std::uint32_t records)
{
    Limit = records;
    if (Engine)
        Engine->SetRecordLimit(records);
}

void TUnitOverview::Restart()
{
    Table.clear();
    Slots.clear();
    RowIndex.Clear();
    Counted = 0;
    Oldest.reset();
    Newest.reset();
    Resummarize = true;
    ++Changes;
}

// The units first met in a read, with their spikes, go into the table at once in their places
// by channel and unit, and the index is made again once: a read of many new units costs one
// sort of them and one pass over the table.
void TUnitOverview::AddRows()
{
    std::sort(Fresh.begin(), Fresh.end(), [](const UnitRow &a, const UnitRow &b) { return a.Unit < b.Unit; });
    std::vector<UnitRow> table;
    std::vector<std::optional<std::size_t>> slots;
    table.reserve(Table.size() + Fresh.size());
    slots.reserve(Table.size() + Fresh.size());
    std::size_t old = 0;
    for (UnitRow &row : Fresh) {
        for (; old < Table.size() && Table[old].Unit < row.Unit; ++old) {
            table.push_back(std::move(Table[old]));
            slots.push_back(Slots[old]);
        }
        table.push_back(std::move(row));
        slots.emplace_back(std::nullopt);
    }
    for (; old < Table.size(); ++old) {
        table.push_back(std::move(Table[old]));
        slots.push_back(Slots[old]);
    }
    Table = std::move(table);
    Slots = std::move(slots);
    Fresh.clear();
    FreshIndex.Clear();
    RowIndex.Clear();
    for (std::size_t r = 0; r < Table.size(); ++r)
        RowIndex.Set(Table[r].Unit, static_cast<std::int32_t>(r));
    Resummarize = true; // the new rows have no summary yet
}

void TUnitOverview::Update()
{
    Take();
    if (Engine)
        Summarize();
}

void TUnitOverview::Take()
{
    const TPlxData &data = *Store;
    const std::uint32_t stored = data.GetTotalRead();
    // The store started over on another recording: nothing read belongs to it.
    if (data.Generation() != Recording) {
        Recording = data.Generation();
        Restart();
    }
    const std::uint32_t total = std::min(stored, Limit);
    if (!Fresh.empty()) { // a read that raised part-way: what it met goes
        Fresh.clear();
        FreshIndex.Clear();
    }
    TStoreRecords rec(data);
    std::uint32_t i = Counted;
    if (i < total && !rec.CanRead(i))
        i = rec.Base(); // gone from the store unread: their spikes cannot be counted
    const bool grew = i < total;
    // Times may go backwards (a damaged or foreign file): the span is from the earliest to the
    // latest. Kept in locals, so that the loop over every record stays in registers.
    std::uint32_t earliest = Oldest.value_or(~std::uint32_t {0}), latest = Newest.value_or(0);
    for (; i < total; ++i) {
        const TimeStampStruct r = rec(i);
        earliest = std::min(earliest, r.Time);
        latest = std::max(latest, r.Time);
        if (r.Type != kSpikeRecord)
            continue;
        // Every record passes here: the index answers all but the spikes of units new in this read.
        if (const std::int32_t row = RowIndex.Find(r.Channel, r.Unit); row >= 0) {
            ++Table[static_cast<std::size_t>(row)].Spikes;
            continue;
        }
        std::int32_t fresh = FreshIndex.Find(r.Channel, r.Unit);
        if (fresh < 0) {
            fresh = static_cast<std::int32_t>(Fresh.size());
            FreshIndex.Set({r.Channel, r.Unit}, fresh);
            Fresh.push_back(UnitRow {{r.Channel, r.Unit}, 0, {}, -1});
        }
        ++Fresh[static_cast<std::size_t>(fresh)].Spikes;
    }
    if (!Fresh.empty())
        AddRows();
    if (grew) {
        Oldest = earliest;
        Newest = latest;
        ++Changes;
    }
    Counted = total;
    if (Engine)
        Engine->Update();
}

// The summaries of the conditions whose counted trials have changed, of all once rows have come.
void TUnitOverview::Summarize()
{
    const std::size_t conditions = Engine->ConditionCount();
    if (Seen.size() != conditions || Resummarize)
        Seen.assign(conditions, ~std::uint64_t {0});
    Resummarize = false;
    bool changed = false;
    for (std::size_t k = 0; k < conditions; ++k) {
        if (Engine->ConditionGeneration(k) == Seen[k])
            continue;
        Seen[k] = Engine->ConditionGeneration(k);
        Engine->SummarizeCondition(k, BySlot, NoSlot);
        for (std::size_t r = 0; r < Table.size(); ++r) {
            UnitRow &row = Table[r];
            if (!Slots[r])
                Slots[r] = Engine->SlotOf(row.Unit);
            row.Conditions.resize(conditions);
            row.Conditions[k] = Slots[r] ? BySlot[*Slots[r]] : NoSlot;
        }
        changed = true;
    }
    if (!changed)
        return;
    for (UnitRow &row : Table) {
        row.Best = -1;
        for (std::size_t k = 0; k < row.Conditions.size(); ++k) {
            const std::optional<double> &z = row.Conditions[k].MaxZ;
            if (z && (row.Best < 0 || *z > *row.Conditions[static_cast<std::size_t>(row.Best)].MaxZ))
                row.Best = static_cast<int>(k);
        }
    }
    Adjust();
    ++Changes;
}

// q-values over every p-value of the table, rows and conditions together; and over the present
// e-values (e-BH: the share of false marks stays within alpha whenever the lab stops).
void TUnitOverview::Adjust()
{
    std::vector<double> q, live;
    for (const UnitRow &row : Table)
        for (const AnalysisSummary &c : row.Conditions) {
            if (c.PValue)
                q.push_back(*c.PValue);
            if (c.LiveTrials > 0)
                live.push_back(std::min(1.0, std::exp(-c.Live.LogEValue)));
        }
    BenjaminiHochberg(q);
    BenjaminiHochberg(live);
    std::size_t i = 0, l = 0;
    for (UnitRow &row : Table)
        for (AnalysisSummary &c : row.Conditions) {
            c.QValue.reset();
            c.Significant = false;
            if (c.PValue) {
                c.QValue = q[i++];
                c.Significant = *c.QValue <= Settings->Alpha;
            }
            c.QLive.reset();
            c.Live.SignificantLive = false;
            if (c.LiveTrials > 0) {
                c.QLive = live[l++];
                c.Live.SignificantLive = *c.QLive <= Settings->Alpha;
            }
        }
}

std::optional<double> TUnitOverview::RateHz(const UnitRow &row) const
{
    if (!Oldest || !Newest || *Newest <= *Oldest)
        return std::nullopt;
    return static_cast<double>(row.Spikes) * 1000.0 / (static_cast<double>(*Newest) - static_cast<double>(*Oldest));
}
