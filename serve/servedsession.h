#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

class TAnalysisItem;
class TServeHub;
class TSession;

// What a served session's messages carry besides their payload.
inline constexpr int kServeSchema = 1;

// A session's numbers as messages, after each refresh: `units` (plxpeth --units' array, when it
// changed), `analysis.<id>` (plxpeth --cond's object of that analysis item, when it changed) and
// `decision` (one per event, once each, in order). Each is a JSON object with `schema`, `seq`
// (1, 2, ... over every message sent: a gap is a message missed), `total_read` and `newest_ms` (the records its numbers
// are of, and the newest one's time: plxpeth --until-record TOTAL_READ gives the same numbers), `sent_ms` (the wall
// clock, ms since the epoch) and its payload (`units`, `analysis`, `decision`). GUI thread only.
class TServedSession : public QObject
{
    Q_OBJECT
public:
    // The recording counts as stopped once it has grown by no record for this long.
    static constexpr int kDefaultIdleMs = 10000;

    TServedSession(TSession &session, TServeHub &hub, int idleMs = kDefaultIdleMs);
    ~TServedSession() override;

    // Sends what changed since the last messages; called after each refresh by itself.
    void Publish();

    // The analysis item's id in its topic, `analysis.<id>`: 1, 2, ... in the order first met.
    int IdOf(const TAnalysisItem *item);

    // How long the publishing of messages took (ms, summed, without the fold it waits for) and
    // how often it ran, for the share of the refresh period it costs.
    double PublishMs() const { return static_cast<double>(PublishNs) * 1e-6; }
    std::uint64_t Publishes() const { return PublishCount; }
    std::uint64_t Sent() const { return SentCount; }

private:
    // After the event loop's turn: many signals of one refresh come to one Publish.
    void Schedule();
    // Every so often: a new recording or a stop is told even when nothing is read.
    void Watch();
    void SendDecision(std::string payload, std::uint32_t totalRead, std::optional<std::uint32_t> newestMs);
    void Send(const std::string &topic, const char *key, const std::string &payload, std::uint32_t totalRead,
        std::optional<std::uint32_t> newestMs, const std::string &more = {});
    // Another recording: what was told of the last one goes.
    void StartOver();
    // plxpeth --units' array of the unit table, as UnitsJson writes it.
    std::string UnitsText();

    TSession &Session;
    TServeHub &Hub;
    const int IdleMs;
    QTimer Soon;
    QElapsedTimer Waiting; // since the messages began to wait for the refresh
    QTimer Watcher;
    // What was sent last, per topic, to send only a change.
    std::string LastUnits;
    // Each row's "conditions" text, as UnitsJson wrote it last, and what the summaries then
    // stood on: they change only with a trial counted or a row added (or another recording).
    std::vector<std::string> RowConditions;
    std::vector<std::uint64_t> SummaryKey;
    std::map<int, std::string> LastAnalysis;
    std::map<const TAnalysisItem *, int> Ids;
    std::map<int, QPointer<TAnalysisItem>> Items;
    int NextId = 1;
    // What made the last Publish: when none of it changed, nothing can have.
    std::tuple<std::uint64_t, std::uint32_t, std::size_t, int, std::uint32_t> Key {~0ull, 0, 0, -1, 0};
    // Decisions told once each in this recording.
    std::set<std::tuple<int, int, std::size_t>> Significant; // channel, unit, condition
    std::set<std::pair<int, std::size_t>> Reached; // analysis id, condition
    std::uint64_t Recording = 0;
    std::uint32_t LastTotal = 0;
    QElapsedTimer SinceGrowth;
    bool Stopped = false;
    std::uint64_t PublishNs = 0;
    std::uint64_t PublishCount = 0;
    std::uint64_t SentCount = 0; // the last message's seq
};
