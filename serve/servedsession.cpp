#include "servedsession.h"

#include <QDateTime>
#include <nlohmann/json.hpp>

#include "analysisitem.h"
#include "dataproc.h"
#include "jsontext.h"
#include "numbers.h"
#include "overviewitem.h"
#include "refreshcycle.h"
#include "servehub.h"
#include "session.h"

namespace {

using json = nlohmann::ordered_json;

// How often a stop or a new recording is looked for between refreshes.
constexpr int kWatchMs = 200;
// While the refresh folds and paints a slice at a time, the messages wait for it, looking again
// this often; after kMostWaitMs they take the rest of the fold at once.
constexpr int kWaitMs = 5;
constexpr qint64 kMostWaitMs = 500;

json Number(const std::optional<double> &v)
{
    return v ? json(*v) : json(nullptr);
}

std::string AnalysisTopic(int id)
{
    return "analysis." + std::to_string(id);
}

// A condition as a decision names it.
void PutCondition(json &d, std::size_t k, const AnalysisSettings &s)
{
    d["condition"] = k + 1;
    if (k < s.Conditions.size()) {
        d["name"] = s.Conditions[k].Name;
        d["value"] = s.Conditions[k].Value;
        d["mask"] = s.Conditions[k].Mask;
    }
}

} // namespace

TServedSession::TServedSession(TSession &session, TServeHub &hub, int idleMs)
    : QObject(&session), Session(session), Hub(hub), IdleMs(idleMs), Recording(session.Store().Generation())
{
    Soon.setSingleShot(true);
    Soon.setInterval(0);
    connect(&Soon, &QTimer::timeout, this, &TServedSession::Publish);
    connect(&Session.Refresh(), &TRefreshCycle::StoreRead, this, [this](bool publish) {
        if (publish) // a catch-up step that does not repaint is not published either
            Schedule();
    });
    // A count of new conditions or of a new item completes between reads.
    connect(&Session.Overview(), &TOverviewItem::Published, this, &TServedSession::Schedule);
    Watcher.setInterval(kWatchMs);
    connect(&Watcher, &QTimer::timeout, this, &TServedSession::Watch);
    Watcher.start();
    SinceGrowth.start();
}

TServedSession::~TServedSession() = default;

void TServedSession::Schedule()
{
    if (!Soon.isActive())
        Soon.start(0);
}

int TServedSession::IdOf(const TAnalysisItem *item)
{
    const auto at = Ids.find(item);
    if (at != Ids.end())
        return at->second;
    const int id = NextId++;
    Ids.emplace(item, id);
    Items.emplace(id, const_cast<TAnalysisItem *>(item));
    // The item's repaints follow its fold and the end of its counts.
    connect(item, &TSessionItem::RepaintWanted, this, &TServedSession::Schedule);
    return id;
}

void TServedSession::Send(const std::string &topic, const char *key, const std::string &payload,
    std::uint32_t totalRead, std::optional<std::uint32_t> newestMs, const std::string &more)
{
    std::string text = "{\"schema\":" + std::to_string(kServeSchema) + ",\"seq\":" + std::to_string(++SentCount)
        + ",\"total_read\":" + std::to_string(totalRead)
        + ",\"newest_ms\":" + (newestMs ? std::to_string(*newestMs) : std::string("null")) + ",\"sent_ms\":"
        + std::to_string(QDateTime::currentMSecsSinceEpoch()) + more + ",\"" + key + "\":" + payload + '}';
    Hub.Send(topic, text);
}

void TServedSession::SendDecision(std::string payload, std::uint32_t totalRead, std::optional<std::uint32_t> newestMs)
{
    Send("decision", "decision", payload, totalRead, newestMs);
}

void TServedSession::StartOver()
{
    Hub.Forget("units");
    for (const auto &[id, text] : LastAnalysis)
        Hub.Forget(AnalysisTopic(id));
    LastUnits.clear();
    RowConditions.clear();
    SummaryKey.clear();
    LastAnalysis.clear();
    Significant.clear();
    Reached.clear();
    LastTotal = 0;
    Stopped = false;
    SinceGrowth.restart();
}

std::string TServedSession::UnitsText()
{
    const TUnitOverview &table = Session.Overview().Overview();
    const std::vector<UnitRow> &rows = table.Rows();
    // With the newest N trials only, a trial counted may leave the count as it was: no key.
    const bool keyed = !table.HasConditions() || table.Analysis()->LastN == 0;
    std::vector<std::uint64_t> key {
        Recording, reinterpret_cast<std::uintptr_t>(&table), rows.size(), table.HasConditions() ? 1u : 0u};
    if (!rows.empty())
        for (const AnalysisSummary &c : rows.front().Conditions)
            key.push_back(c.Trials);
    if (!keyed || key != SummaryKey || RowConditions.size() != rows.size()) {
        // The summaries may have changed: the whole array from the numbers library, and each
        // row's conditions kept for the refreshes that count no trial.
        const json value = UnitsJsonValue(table);
        RowConditions.clear();
        for (const json &row : value)
            RowConditions.push_back(row.contains("conditions") ? numbers::JsonText(row["conditions"]) : std::string());
        SummaryKey = std::move(key);
        return numbers::JsonText(value);
    }
    // Only the spikes and rates are new: UnitsJsonValue's row around the kept conditions.
    std::string text = "[";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const UnitRow &row = rows[r];
        const std::optional<double> rate = table.RateHz(row);
        text += (r ? ",{\"channel\":" : "{\"channel\":") + std::to_string(row.Unit.Channel)
            + ",\"unit\":" + std::to_string(row.Unit.Unit) + ",\"spikes\":" + std::to_string(row.Spikes)
            + ",\"rate_hz\":" + (rate ? numbers::Shortest(*rate) : std::string("null"));
        if (!RowConditions[r].empty())
            text += ",\"conditions\":" + RowConditions[r];
        text += '}';
    }
    return text + ']';
}

void TServedSession::Watch()
{
    const TPlxData &store = Session.Store();
    if (store.Generation() != Recording || store.GetTotalRead() != LastTotal) {
        Schedule();
        return;
    }
    // Of a recording open only: rasterscope may have none.
    if (!Stopped && SinceGrowth.elapsed() >= IdleMs && store.GetLastFilePos() != 0) {
        Stopped = true;
        SendDecision(numbers::JsonText(json {{"event", "stopped_growing"}, {"idle_ms", IdleMs}}), store.GetTotalRead(),
            store.GetTotalRead() ? std::optional(store.Newest().Time) : std::nullopt);
    }
}

void TServedSession::Publish()
{
    // The numbers are of every record read, folded into every item: sent once the refresh has
    // folded (and painted) in its slices, so that the event loop never waits for them long.
    if (Session.Refresh().IsRefreshing()) {
        if (!Waiting.isValid())
            Waiting.start();
        if (Waiting.elapsed() < kMostWaitMs) {
            Soon.start(kWaitMs);
            return;
        }
    }
    Waiting.invalidate();
    QElapsedTimer cost;
    cost.start();
    const TPlxData &store = Session.Store();
    const auto newest = [&store] { return store.GetTotalRead() ? std::optional(store.Newest().Time) : std::nullopt; };
    Session.Refresh().FinishFold();

    if (store.Generation() != Recording) {
        Recording = store.Generation();
        StartOver();
        SendDecision(numbers::JsonText(json {{"event", "new_recording"}}), store.GetTotalRead(), newest());
    }
    if (store.GetTotalRead() != LastTotal) {
        if (Stopped)
            SendDecision(numbers::JsonText(json {{"event", "growing_again"}}), store.GetTotalRead(), newest());
        Stopped = false;
        LastTotal = store.GetTotalRead();
        SinceGrowth.restart();
    }

    // Items gone since: a late joiner hears of them no more.
    for (auto it = Items.begin(); it != Items.end();) {
        if (it->second) {
            ++it;
            continue;
        }
        Hub.Forget(AnalysisTopic(it->first));
        LastAnalysis.erase(it->first);
        std::erase_if(Ids, [id = it->first](const auto &p) { return p.second == id; });
        it = Items.erase(it);
    }
    std::vector<TAnalysisItem *> analyses;
    int counting = Session.Overview().IsCounting() ? 1 : 0;
    for (TSessionItem *item : Session.Items())
        if (auto *a = qobject_cast<TAnalysisItem *>(item)) {
            analyses.push_back(a);
            counting += a->IsCounting() ? 1 : 0;
        }
    const TUnitOverview &table = Session.Overview().Overview();
    const auto key = std::make_tuple(Recording, store.GetTotalRead(), analyses.size(), counting, table.TotalRead());
    if (key == Key) {
        PublishNs += static_cast<std::uint64_t>(cost.nsecsElapsed());
        return;
    }
    Key = key;
    ++PublishCount;

    // Decisions follow the messages whose numbers they are of.
    struct Decision {
        json Payload;
        std::uint32_t TotalRead;
        std::optional<std::uint32_t> NewestMs;
    };
    std::vector<Decision> decisions;
    if (!Session.Overview().IsCounting()) {
        std::string units = UnitsText();
        if (units != LastUnits) {
            json conditions = json::array();
            if (table.HasConditions())
                for (const AnalysisCondition &c : table.Analysis()->Conditions)
                    conditions.push_back({{"name", c.Name}, {"value", c.Value}, {"mask", c.Mask}});
            Send("units", "units", units, table.TotalRead(), table.NewestMs(),
                ",\"conditions\":" + numbers::JsonText(conditions));
            LastUnits = std::move(units);
            for (const UnitRow &row : table.Rows())
                for (std::size_t k = 0; k < row.Conditions.size(); ++k) {
                    const AnalysisSummary &c = row.Conditions[k];
                    if (!c.Significant || !Significant.emplace(row.Unit.Channel, row.Unit.Unit, k).second)
                        continue;
                    json d {{"event", "significant"}, {"source", "units"}, {"channel", row.Unit.Channel},
                        {"unit", row.Unit.Unit}};
                    PutCondition(d, k, *table.Analysis());
                    d["p_value"] = Number(c.PValue);
                    d["q_value"] = Number(c.QValue);
                    decisions.push_back({std::move(d), table.TotalRead(), table.NewestMs()});
                }
        }
    }
    for (TAnalysisItem *a : analyses) {
        if (a->IsCounting())
            continue; // shown as it was until the count of its new settings is complete
        const int id = IdOf(a);
        const AnalysisResult r = a->Result();
        const AnalysisSettings &s = a->ShownSettings();
        std::string text = numbers::JsonText(AnalysisJsonValue(s, r));
        std::string &last = LastAnalysis[id];
        if (text == last)
            continue;
        // Beside the payload, for a page to draw: the newest trials' spikes the window's raster
        // shows (plxpeth's object has none, so the payload stays its).
        a->Refresh();
        json raster = json::array();
        for (const std::vector<AnalysisRaster::Trial> &trials : a->Raster().Conditions) {
            json rows = json::array();
            for (const AnalysisRaster::Trial &t : trials)
                rows.push_back({{"trigger_ms", t.TriggerMs}, {"spikes_ms", t.SpikesMs}});
            raster.push_back(std::move(rows));
        }
        Send(AnalysisTopic(id), "analysis", text, r.TotalRead, r.NewestMs,
            ",\"id\":" + std::to_string(id) + ",\"count_from\":" + std::to_string(a->CountFrom())
                + ",\"raster\":" + numbers::JsonText(raster));
        last = std::move(text);
        for (std::size_t k = 0; k < r.Conditions.size(); ++k) {
            const AnalysisConditionResult &c = r.Conditions[k];
            if (c.TrialsNeeded != std::optional<std::uint64_t>(0) || !Reached.emplace(id, k).second)
                continue;
            json d {{"event", "trials_needed_reached_zero"}, {"source", AnalysisTopic(id)}, {"channel", s.Channel},
                {"unit", s.Unit}};
            PutCondition(d, k, s);
            d["trials"] = c.Trials;
            d["p_value"] = Number(c.PValue);
            decisions.push_back({std::move(d), r.TotalRead, r.NewestMs});
        }
    }
    for (const Decision &d : decisions)
        SendDecision(numbers::JsonText(d.Payload), d.TotalRead, d.NewestMs);
    PublishNs += static_cast<std::uint64_t>(cost.nsecsElapsed());
}
