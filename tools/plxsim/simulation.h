#pragma once

#include <cstdint>
#include <vector>

#include "plexon.h"

// A simulated experiment: spike trains of sorted units whose rates rise after each trial's
// start and depend on the trial's condition, strobed trial words on channel 257, events on
// other channels and continuous channels. Deterministic for a given seed.
struct SimConfig {
    std::uint64_t Seed = 1;
    std::int32_t ADFrequency = 40000;
    int Channels = 4; // spike channels 1..Channels
    int Units = 2; // sorted units 1..Units per channel; unit 0 is unsorted noise
    double BaseRate = 8.0; // imp/s before and between responses
    double PeakRate = 60.0; // imp/s added at the preferred condition
    int Conditions = 4;
    double TrialMs = 2000.0; // trial start to trial end
    double ItiMs = 1000.0; // mean inter-trial interval, jittered by +-20 %
    std::int16_t StartWord = 0; // strobed at each trial start (a new window triggers on 0)
    std::int16_t ConditionBase = 100; // condition c is strobed as ConditionBase + c
    std::int16_t EndWord = 255;
    int WaveformWords = 32; // words per spike waveform; 0 writes spikes without waveforms
    int SlowChannels = 1; // continuous channels, 1 kHz, blocks of 100 samples
    int EventChannels = 1; // TTL event channels 1..EventChannels, pulsed at each trial start

    // Planted responses, in place of the tuned ones above: each sorted unit responds to a
    // chosen set of conditions with a step of its rate after a chosen latency, so that an
    // analysis can be scored against what was planted.
    bool Planted = false;
    int LatencyMinMs = 0; // latencies from the condition's strobe, whole ms drawn in [Min, Max]
    int LatencyMaxMs = 0;
    double ResponsiveShare = 0.5; // of the sorted unit x condition pairs, rounded to whole pairs
    double ResponseGain = 3.0; // response rate as a multiple of the unit's baseline
    int ResponseMs = 300; // how long a response lasts
};

// What the planted model put into one channel, unit and condition.
struct PlantedResponse {
    int Channel;
    int Unit;
    int Condition; // 0-based
    std::int16_t Word; // the condition's strobe word
    bool Responsive;
    int LatencyMs; // from the condition's strobe; 0 when not responsive
    double BaseRate; // imp/s
    double ResponseRate; // imp/s from the latency for ResponseMs; the baseline when not responsive
};

class Simulation
{
public:
    static constexpr double kConditionDelayMs = 5.0; // a trial's condition word follows its start word

    explicit Simulation(const SimConfig &config);

    PL_FileHeader Header() const;
    // Header and channel headers: what precedes the first block.
    std::vector<unsigned char> HeaderBytes() const;

    // Appends every block up to `untilTick` (exclusive) to `out`, in time order.
    void Generate(std::uint64_t untilTick, std::vector<unsigned char> &out);

    std::uint64_t Now() const { return NowTick; }
    std::uint64_t Blocks() const { return BlockCount; }
    std::uint64_t StoredRecords() const { return StoredCount; } // spikes and strobed events
    std::uint64_t Trials() const { return TrialCount; }
    std::uint64_t MsToTicks(double ms) const;
    // The strobe word of condition c (0-based).
    std::int16_t ConditionWord(int condition) const;
    // With planted responses, one entry per channel, unit (0 included) and condition, in that
    // order; else empty.
    std::vector<PlantedResponse> Planted() const;

private:
    struct Source {
        std::int16_t Channel;
        std::int16_t Unit;
        double Base; // imp/s
        double Peak; // imp/s added at the preferred condition
        int Preferred; // condition with the strongest response
        double NextTick; // next candidate spike
        std::vector<unsigned char> Waveform; // encoded waveform words
        // Planted responses, one per condition; none for a unit that does not respond.
        struct Response {
            int LatencyMs = -1; // -1: no response
            double From = 0, To = 0; // ticks after the condition's strobe
        };
        std::vector<Response> Responses;
        bool Responds = false; // to any condition
    };
    struct Pending {
        std::uint64_t Tick;
        std::uint32_t Order; // keeps equal times in the order they were made
        std::uint32_t Source; // index of the spike source, or ~0 for a prepared block
        PL_DataBlockHeader Header;
    };

    double RateAt(const Source &s, double tick) const;
    double PlantedRateAt(const Source &s, double tick) const;
    void PlantResponses();
    double Uniform();
    void ScheduleTrials(std::uint64_t untilTick);

    SimConfig Config;
    std::uint64_t Rng;
    std::vector<Source> Sources;
    std::vector<Pending> Queue;
    std::vector<std::int16_t> SlowWords;
    std::uint64_t NowTick = 0;
    std::uint64_t NextTrialTick = 0;
    std::uint64_t NextSlowTick = 0;
    std::uint32_t OrderCounter = 0;
    // The trial in progress, for the rates: its start tick and condition.
    struct Trial {
        std::uint64_t Start;
        int Condition;
    };
    std::vector<Trial> TrialLog; // recent trials, newest last
    std::uint64_t BlockCount = 0;
    std::uint64_t StoredCount = 0;
    std::uint64_t TrialCount = 0;
};
