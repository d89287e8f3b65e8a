#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "displaystruct.h"
#include "responsetest.h"
#include "unitindex.h"

class TChannelIndex;
class TPlxData;
class TStoreRecords;
struct TimeStampStruct;

// The response analysis of one channel and unit, or of every unit at once: every trial of each
// condition, taken from the store by running number, folded into per-bin sums from which the
// statistics follow. Which trials count never depends on the unit, so the units share them.

// Which setting is out of range, so that a tool can name its option.
enum class AnalysisField {
    Conditions,
    Channel,
    Unit,
    Bin,
    Pre,
    Post,
    Smooth,
    Baseline,
    ZThreshold,
    ZBins,
    LastN,
    Require,
    Exclude,
    Response,
    Alpha,
};

// What a new analysis starts with.
namespace analysis_limits {
inline constexpr int kDefaultChannel = 1, kDefaultUnit = 1;
inline constexpr std::uint32_t kDefaultBin = 10, kDefaultPre = 500, kDefaultPost = 1000, kDefaultSmooth = 0;
inline constexpr double kDefaultZThreshold = 3;
inline constexpr std::uint32_t kDefaultZBins = 2, kDefaultLastN = 0;
inline constexpr std::int32_t kDefaultResponseEnd = 500; // the response span's end at most, unset
inline constexpr double kDefaultAlpha = 0.05;
} // namespace analysis_limits

struct AnalysisCondition {
    std::uint32_t Value = 0;
    std::uint32_t Mask = 0; // set bits are ignored
    std::string Name;
    std::uint32_t Color = 0; // 0x00BBGGRR

    bool operator==(const AnalysisCondition &) const = default;
};

// A strobe matching Value/Mask with time in [T + From, T + To], the trigger's own record aside.
struct AnalysisFilter {
    std::uint32_t Value = 0;
    std::uint32_t Mask = 0;
    std::int32_t From = 0;
    std::int32_t To = 0;

    bool operator==(const AnalysisFilter &) const = default;
};

struct AnalysisSettings {
    int Channel = analysis_limits::kDefaultChannel;
    int Unit = analysis_limits::kDefaultUnit;
    std::vector<AnalysisCondition> Conditions;
    std::uint32_t Bin = analysis_limits::kDefaultBin; // ms
    std::uint32_t Pre = analysis_limits::kDefaultPre; // ms before the trigger
    std::uint32_t Post = analysis_limits::kDefaultPost; // ms from the trigger on
    std::uint32_t Smooth = analysis_limits::kDefaultSmooth; // Gaussian sigma, ms; 0 none
    std::optional<std::int32_t> BaselineFrom; // ms; unset: -Pre
    std::optional<std::int32_t> BaselineTo; // ms, exclusive; unset: 0
    double ZThreshold = analysis_limits::kDefaultZThreshold;
    std::uint32_t ZBins = analysis_limits::kDefaultZBins;
    std::uint32_t LastN = analysis_limits::kDefaultLastN; // 0: every trial
    std::optional<AnalysisFilter> Require;
    std::optional<AnalysisFilter> Exclude;
    std::optional<std::int32_t> ResponseFrom; // ms from the trigger; unset: 0
    std::optional<std::int32_t> ResponseTo; // ms, exclusive; unset: the first 500 ms of post at most
    double Alpha = analysis_limits::kDefaultAlpha; // the response test's false-positive rate

    std::uint32_t Bins() const { return Bin != 0 ? (Pre + Post) / Bin : 0; }
    std::int32_t B0() const { return BaselineFrom ? *BaselineFrom : -static_cast<std::int32_t>(Pre); }
    std::int32_t B1() const { return BaselineTo ? *BaselineTo : 0; }
    std::int32_t R0() const { return ResponseFrom ? *ResponseFrom : 0; }
    std::int32_t R1() const
    {
        return ResponseTo
            ? *ResponseTo
            : static_cast<std::int32_t>(std::min<std::uint32_t>(Post, analysis_limits::kDefaultResponseEnd));
    }

    bool operator==(const AnalysisSettings &) const = default;
};

// A span of two bounds, each unset while it is the default (which may follow other settings).
struct AnalysisSpan {
    std::optional<std::int32_t> AnalysisSettings::*From;
    std::optional<std::int32_t> AnalysisSettings::*To;
    std::int32_t (AnalysisSettings::*Lo)() const; // the bound in effect
    std::int32_t (AnalysisSettings::*Hi)() const;
    bool Together; // both bounds set or neither
};
// Where a setting lives, by its type, so that generic code reads and writes it.
using AnalysisMember = std::variant<std::vector<AnalysisCondition> AnalysisSettings::*, int AnalysisSettings::*,
    std::uint32_t AnalysisSettings::*, double AnalysisSettings::*, AnalysisSpan,
    std::optional<AnalysisFilter> AnalysisSettings::*>;

// Each setting under every name it has, and what the tools and dialogs accept of it: the engine
// checks by it, plxpeth prints it in its help and refusals under the option's name, the Python
// module under the option's keyword (KeywordOf), the JSON of plxpeth and of workspaces under the
// key, the analysis dialog in its refusals.
struct AnalysisFieldEntry {
    AnalysisField Field;
    const char *Option; // plxpeth's
    const char *Key; // in JSON
    const char *Edit; // the dialog's edit a refusal puts the focus on; none: the conditions' table
    const char *Label; // the dialog's name of it in a refusal
    double Min, Max; // a span's bounds: of its ends (Response: of its length)
    const char *Unit; // after a value in a message: " ms" or nothing
    AnalysisMember Member;
};

inline constexpr std::array<AnalysisFieldEntry, 15> kAnalysisFields {{
    {AnalysisField::Conditions, "--cond", "conditions", nullptr, "Conditions", 1, 8, "", &AnalysisSettings::Conditions},
    {AnalysisField::Channel, "--channel", "channel", "channel", "Channel", kChannelRange.Min, kChannelRange.Max, "",
        &AnalysisSettings::Channel},
    {AnalysisField::Unit, "--unit", "unit", "unit", "Unit", kUnitRange.Min, kUnitRange.Max, "",
        &AnalysisSettings::Unit},
    {AnalysisField::Bin, "--bin-ms", "bin", "bin", "Bin", 1, 1000, " ms", &AnalysisSettings::Bin},
    {AnalysisField::Pre, "--pre-ms", "pre", "pre", "Pre", 0, 10000, " ms", &AnalysisSettings::Pre},
    {AnalysisField::Post, "--post-ms", "post", "post", "Post", 1, 10000, " ms", &AnalysisSettings::Post},
    {AnalysisField::Smooth, "--smooth-ms", "smooth", "smooth", "Smoothing", 0, 1000, " ms", &AnalysisSettings::Smooth},
    {AnalysisField::Baseline, "--baseline-ms", "baseline", "baselineFrom", "Baseline", -10000, 10000, " ms",
        AnalysisSpan {&AnalysisSettings::BaselineFrom, &AnalysisSettings::BaselineTo, &AnalysisSettings::B0,
            &AnalysisSettings::B1, false}},
    {AnalysisField::ZThreshold, "--z-threshold", "z_threshold", "zThreshold", "z threshold", 0.1, 100, "",
        &AnalysisSettings::ZThreshold},
    {AnalysisField::ZBins, "--z-bins", "z_bins", "zBins", "z bins", 1, 20, "", &AnalysisSettings::ZBins},
    {AnalysisField::LastN, "--last-n", "last_n", "lastN", "Last N", 0, 100000, "", &AnalysisSettings::LastN},
    {AnalysisField::Require, "--require", "require", "requireFrom", "Required strobe", -10000, 10000, " ms",
        &AnalysisSettings::Require},
    {AnalysisField::Exclude, "--exclude", "exclude", "excludeFrom", "Excluded strobe", -10000, 10000, " ms",
        &AnalysisSettings::Exclude},
    {AnalysisField::Response, "--response-ms", "response", "responseFrom", "Response span", 1, 2000, " ms",
        AnalysisSpan {&AnalysisSettings::ResponseFrom, &AnalysisSettings::ResponseTo, &AnalysisSettings::R0,
            &AnalysisSettings::R1, true}},
    {AnalysisField::Alpha, "--alpha", "alpha", "alpha", "Alpha", 0.000001, 0.5, "", &AnalysisSettings::Alpha},
}};

constexpr const AnalysisFieldEntry &LimitOf(AnalysisField field)
{
    return kAnalysisFields[static_cast<std::size_t>(field)];
}

constexpr bool AnalysisFieldsInFieldOrder()
{
    for (std::size_t i = 0; i < kAnalysisFields.size(); ++i)
        if (kAnalysisFields[i].Field != static_cast<AnalysisField>(i))
            return false;
    return kAnalysisFields.size() == static_cast<std::size_t>(AnalysisField::Alpha) + 1;
}
static_assert(AnalysisFieldsInFieldOrder(), "LimitOf indexes the table by AnalysisField, every field once");

// "MIN to MAX" with the unit, as messages and help give a range: whole numbers without a point.
std::string RangeText(AnalysisField field);
// A number of the table as the messages write it.
std::string LimitText(double v);
// The Python module's keyword of a tool's option: "--bin-ms" is bin_ms.
std::string KeywordOf(const std::string &option);
// Sets a span's bounds, each left unset while it is the default (Together: both or neither), so
// that it goes on following the settings its default depends on.
void SetSpan(AnalysisSettings &s, const AnalysisSpan &span, std::int32_t lo, std::int32_t hi);

// The table's numbers under the names the code uses.
namespace analysis_limits {
namespace detail {
constexpr std::uint32_t U(double v)
{
    return static_cast<std::uint32_t>(v);
}
constexpr std::int32_t I(double v)
{
    return static_cast<std::int32_t>(v);
}
} // namespace detail
using AF = AnalysisField;
inline constexpr int kMinConditions = detail::I(LimitOf(AF::Conditions).Min);
inline constexpr int kMaxConditions = detail::I(LimitOf(AF::Conditions).Max);
inline constexpr std::uint32_t kMinBin = detail::U(LimitOf(AF::Bin).Min), kMaxBin = detail::U(LimitOf(AF::Bin).Max);
inline constexpr std::uint32_t kMinPre = detail::U(LimitOf(AF::Pre).Min), kMaxPre = detail::U(LimitOf(AF::Pre).Max);
inline constexpr std::uint32_t kMinPost = detail::U(LimitOf(AF::Post).Min), kMaxPost = detail::U(LimitOf(AF::Post).Max);
inline constexpr std::uint32_t kMaxBins = 2000; // from pre to post, whatever the bin
inline constexpr std::uint32_t kMinSmooth = detail::U(LimitOf(AF::Smooth).Min),
                               kMaxSmooth = detail::U(LimitOf(AF::Smooth).Max);
inline constexpr double kMinZThreshold = LimitOf(AF::ZThreshold).Min, kMaxZThreshold = LimitOf(AF::ZThreshold).Max;
inline constexpr std::uint32_t kMinZBins = detail::U(LimitOf(AF::ZBins).Min),
                               kMaxZBins = detail::U(LimitOf(AF::ZBins).Max);
inline constexpr std::uint32_t kMinLastN = detail::U(LimitOf(AF::LastN).Min),
                               kMaxLastN = detail::U(LimitOf(AF::LastN).Max);
inline constexpr std::int32_t kMinFilterSpan = detail::I(LimitOf(AF::Require).Min),
                              kMaxFilterSpan = detail::I(LimitOf(AF::Require).Max);
inline constexpr std::int32_t kMaxResponseSpan = detail::I(LimitOf(AF::Response).Max);
inline constexpr double kMinAlpha = LimitOf(AF::Alpha).Min, kMaxAlpha = LimitOf(AF::Alpha).Max;
} // namespace analysis_limits

// Which spikes an engine counts.
enum class AnalysisScope {
    OneUnit, // the settings' channel and unit
    AllUnits, // every channel and unit apart; the settings' channel and unit are not used
};

struct AnalysisProblem {
    AnalysisField Field;
    std::string What; // the rule broken, in a few words
};
// The first setting out of range, or none; with every unit the channel and unit are not checked.
std::optional<AnalysisProblem> ValidateAnalysis(
    const AnalysisSettings &s, AnalysisScope scope = AnalysisScope::OneUnit);

// The response test of one condition: the trials' response-span rate against their baseline
// rate. Null throughout without trials or without a baseline span.
struct ResponseTestFields {
    std::optional<double> PValue;
    ResponseDirection Direction = ResponseDirection::None;
    bool Significant = false; // PValue <= alpha (in a table of many units: QValue <= alpha)
    std::optional<std::uint64_t> TrialsNeeded;
    // The test valid at every look, over every trial since the count began (not only the last
    // N); in a table of many units its SignificantLive is QLive <= alpha.
    LiveTestResult Live;

    bool operator==(const ResponseTestFields &) const = default;
};

// What a table shows of one condition: the statistics without the per-bin values.
struct AnalysisSummary : ResponseTestFields {
    std::uint64_t Trials = 0;
    std::optional<double> BaselineRate, BaselineSd, LatencyMs, PeakMs, PeakRate, MaxZ;
    bool Responsive = false;
    std::optional<double> QValue; // set by a table over many tests
    std::uint64_t LiveTrials = 0; // the live test's: every trial since the count began
    std::optional<double> QLive; // the same over min(1, 1 / E_n), with a trial since the count began
    std::optional<std::int32_t> OnsetMs; // as AnalysisConditionResult's
};

struct AnalysisConditionResult : ResponseTestFields {
    std::uint64_t Trials = 0; // n
    std::vector<std::uint32_t> TriggerMs; // the trials counted, oldest first
    std::vector<std::optional<double>> Mean, Sem, Smoothed, Z; // nb each; imp/s (Z: sd units)
    // The SEM smoothed as the rate is: the band a picture draws around the smoothed rate.
    std::vector<std::optional<double>> SmoothedSem;
    std::optional<double> BaselineRate, BaselineSd, LatencyMs, PeakMs, PeakRate, MaxZ;
    bool Responsive = false;
    // The most likely burst of the pooled spikes in the response span, ms from the trigger: only
    // for one unit's significant rise over a baseline with spikes.
    std::optional<std::int32_t> OnsetMs, OffsetMs;
};

struct AnalysisResult {
    std::uint32_t TotalRead = 0; // records taken
    std::optional<std::uint32_t> NewestMs;
    std::vector<std::int32_t> BinStartsMs; // relative to the trigger
    std::vector<AnalysisConditionResult> Conditions;
};

// The spikes of the newest counted trials of each condition, for a raster.
struct AnalysisRaster {
    struct Trial {
        std::uint32_t Index = 0; // running number of the trigger
        std::uint32_t TriggerMs = 0;
        std::vector<std::int32_t> SpikesMs; // relative to the trigger, in [-pre, post)
    };
    std::vector<std::vector<Trial>> Conditions; // per condition, oldest first
};

// A strobe value seen in the store and how often: the values a user picks conditions from.
struct StrobeCount {
    std::uint32_t Value = 0; // sign-extended, as the trigger rule compares it
    std::uint64_t Count = 0;
};
// Every strobe value among the records the store can still read, in ascending value.
std::vector<StrobeCount> CountStrobeValues(const TPlxData &store);

class TAnalysisEngine
{
public:
    // Reads `store` for its whole life. Settings out of range give an engine that takes nothing.
    TAnalysisEngine(const TPlxData &store, AnalysisSettings settings, AnalysisScope scope = AnalysisScope::OneUnit);
    ~TAnalysisEngine();
    TAnalysisEngine(const TAnalysisEngine &) = delete;
    TAnalysisEngine &operator=(const TAnalysisEngine &) = delete;

    // The index of the store's reads this engine shares with the others of its owner, brought
    // up to the store at each Update; none (the default): every record is read.
    void UseIndex(TChannelIndex *index) { Index = index; }

    const AnalysisSettings &Settings() const { return Set; }
    bool IsValid() const { return Valid; }
    // Goes up whenever the counted trials change, so that a reader can tell its numbers are old.
    std::uint64_t Generation() const { return Changes; }
    // Takes only the first `records` stored records (a snapshot of an earlier moment); the
    // default takes all. Applies from the next Update or Rebuild.
    void SetRecordLimit(std::uint32_t records) { Limit = records; }
    // Triggers whose running number is below `first` are not trials (a window reset at that
    // record). A change counts afresh at the next Update or Rebuild; the store starting over on
    // another recording sets it back to 0, its running numbers being the new recording's.
    void SetFirstRecord(std::uint32_t first);
    std::uint32_t FirstRecord() const { return First; }

    // Folds in what the store added since the last call; trials that have become complete are
    // counted, each once.
    void Update();
    // Starts over from every stored record.
    void Rebuild();

    // The statistics of what has been counted.
    void Compute(AnalysisResult &result) const;
    AnalysisResult Compute() const;

    // Every unit: the units met in some counted trial's window, in the order they were met; a
    // unit's slot stays while the recording does.
    UnitKey UnitAt(std::size_t slot) const { return Keys[slot]; }
    std::optional<std::size_t> SlotOf(UnitKey unit) const;
    // The statistics of one unit's slot; Compute() is those of slot 0, the one unit.
    void Compute(AnalysisResult &result, std::size_t slot) const;
    // The summary per condition of one slot, or with none of a unit no counted window held.
    void Summarize(std::optional<std::size_t> slot, std::vector<AnalysisSummary> &out) const;
    // Every slot's summary of condition k at once, and that of a unit with no slot: what a table
    // of many units asks after each refresh, in one pass over the condition's sums.
    void SummarizeCondition(std::size_t k, std::vector<AnalysisSummary> &bySlot, AnalysisSummary &none) const;
    // Goes up whenever condition k's counted trials change.
    std::uint64_t ConditionGeneration(std::size_t k) const { return Conds[k].Changes; }
    std::size_t ConditionCount() const { return Conds.size(); }
    // The running numbers of the triggers of condition k's counted trials, oldest first.
    std::vector<std::uint32_t> TriggerRecords(std::size_t k) const;
    // The spikes of the newest `rows` counted trials of each condition, read again from the
    // store; a trial whose window can no longer be read is left out. Rows `raster` holds already
    // (the same trigger, the same recording and settings) are kept rather than read again, so a
    // window that collects at every refresh reads only its new trials.
    void CollectRaster(std::uint32_t rows, AnalysisRaster &raster) const;

private:
    struct Counted {
        std::uint32_t Index; // running number of the trigger
        std::uint32_t Time;
    };
    // One trial's spikes per cell (bin, slot), and the cells it touched, so that adding a trial
    // costs its spikes rather than every unit's bins.
    struct Tally {
        std::vector<std::uint32_t> Count; // zero outside a count
        std::vector<std::uint32_t> Touched;
        // The response test's counts: spikes per slot in the response and baseline spans, the
        // slots that have some, and each response spike's slot x RespLen + ms from the span's start.
        std::vector<std::uint32_t> Resp, Base;
        std::vector<std::uint32_t> Slots;
        std::vector<std::uint32_t> Ms;
        void Hit(std::uint32_t cell)
        {
            if (Count[cell]++ == 0)
                Touched.push_back(cell);
        }
        void Clear();
    };
    struct Condition {
        std::vector<std::uint64_t> Sum; // spikes per cell (bin, slot) over the counted trials
        std::vector<std::uint64_t> SumSq; // squares of the trials' counts per cell
        std::uint64_t N = 0;
        std::vector<Counted> Trials; // every trial, or a ring of the last LastN
        std::size_t Head = 0; // oldest entry of the ring once full
        std::uint64_t Changes = 0;
        // The response test: each slot's non-zero trial differences, baseline spikes and
        // response spikes per ms (RespLen a slot), pooled over the counted trials.
        std::vector<std::vector<SignedRankGroup>> Diffs;
        std::vector<std::uint64_t> BaseSpikes;
        std::vector<std::uint64_t> Pooled;
        // The test valid at every look, per slot, over every trial since the count began; the
        // trials in it, and the running number from which a trigger is not yet in it.
        std::vector<LiveTestState> Live;
        std::uint64_t LiveN = 0;
        std::uint32_t LiveNext = 0;
        // The burst of the pooled spikes, found again only once the trials have changed.
        mutable std::optional<Burst> Onset;
        mutable std::uint64_t OnsetOf = ~std::uint64_t {0};
    };

    void Reset(bool keepLive = false);
    std::int32_t SlotFor(const TimeStampStruct &r);
    std::int32_t NewSlotFor(const TimeStampStruct &r);
    void AddSlot(UnitKey unit);
    bool Passes(TStoreRecords &rec, std::uint32_t i, std::uint32_t total, const AnalysisFilter &f);
    bool CountWindow(TStoreRecords &rec, std::uint32_t i, std::uint32_t total, Tally &tally);
    void Count(Tally &tally, std::uint32_t offset, std::uint32_t slot);
    void Respond(const Condition &c, std::optional<std::size_t> slot, AnalysisSummary &out) const;
    std::int64_t Difference(const Tally &t, std::uint32_t slot) const;
    bool Bursting(const Condition &c, std::size_t slot, const AnalysisSummary &test) const;
    std::optional<Burst> BurstOf(const Condition &c, std::size_t slot) const;
    void Fold(bool rebuild);
    void FoldFromEnd(TStoreRecords &rec, std::uint32_t total, std::int64_t last);
    std::uint32_t Matching(const TimeStampStruct &r, bool needyOnly) const;
    bool Admit(TStoreRecords &rec, std::uint32_t i, std::uint32_t total);
    void Flush(TStoreRecords &rec, std::uint32_t total);
    void Accumulate(Condition &c, const Tally &t, bool add);
    void AddLive(Condition &c, std::uint32_t index, const Tally &t);
    std::uint32_t FoldForward(TStoreRecords &rec, std::uint32_t total, std::uint32_t i, std::int64_t last);
    void Add(
        Condition &c, std::uint32_t index, std::uint32_t time, const Tally &t, std::uint32_t total, TStoreRecords &rec);
    // The statistics of one condition from its sums; the per-bin values only into `full`.
    void Statistics(const std::uint64_t *sum, const std::uint64_t *sumSq, std::size_t stride, std::uint64_t n,
        AnalysisSummary &out, AnalysisConditionResult *full) const;
    double SmoothAt(const std::vector<double> &v, std::uint32_t j) const;
    std::int32_t BinStart(std::uint32_t j) const;
    void Curves(const std::uint64_t *sum, const std::uint64_t *sumSq, std::size_t stride, std::uint64_t n,
        AnalysisConditionResult &full) const;
    bool Baseline(AnalysisSummary &out, AnalysisConditionResult *full) const;

    const TPlxData *Store;
    TChannelIndex *Index = nullptr;
    AnalysisSettings Set;
    AnalysisScope Within;
    bool Valid = false;
    std::uint32_t Nb = 0;
    std::uint32_t Stride = 0; // slots a bin's row of cells holds: cell = bin x Stride + slot
    // The response test's spans as offsets from a window's start, and their lengths; none is
    // counted without a baseline span.
    bool Testing = false;
    std::uint32_t RespLo = 0, RespLen = 0, BaseLo = 0, BaseLen = 0;
    // Each ms of a window, from its start: its bin times 4, plus 1 in the response span and 2
    // in the baseline span. A look-up costs less than the division by the bin at every spike.
    std::vector<std::uint32_t> OffsetCode;
    static constexpr std::uint32_t kInResp = 1, kInBase = 2, kCodeShift = 2;
    std::uint32_t Limit = ~std::uint32_t {0};
    std::uint32_t First = 0;
    bool Recount = false; // First changed since the last rebuild
    std::uint64_t Changes = 0;
    std::vector<Condition> Conds;
    // The units counted: slot by channel and unit, dense for the ranges a recording uses.
    std::vector<UnitKey> Keys;
    TUnitIndex Slots; // every unit: the slot of each
    Tally Now; // the window being counted
    Tally Old; // the window of a trial leaving the last LastN
    // Complete trials that passed the filters, counted together in one pass over their windows.
    struct Admitted {
        std::uint32_t Index;
        std::uint32_t Time;
        std::uint32_t Matched; // bit k: a trial of condition k
    };
    std::uint32_t BatchSize = 0;
    std::vector<Admitted> Batch;
    std::vector<Tally> BatchTally; // per trial of the batch
    std::vector<double> Weight; // the smoothing kernel by the size of the offset, in bins
    // Compute's scratch, kept so that a table of many units allocates once.
    mutable std::vector<double> MeanScratch, SmoothScratch, ZScratch;
    mutable std::vector<std::uint64_t> Transposed; // every slot's bins of one condition, slot by slot
    std::uint32_t Pending = 0; // running number of the first record not yet decided
    bool Stale = false; // a trial left the last LastN whose window could not be read again
    bool LiveOnly = false; // counting only the trials the live test has not yet had
    std::uint32_t LastTotal = 0;
    std::uint64_t Recording = 0; // the store's generation the trials belong to
    std::optional<std::uint32_t> Newest;
};
