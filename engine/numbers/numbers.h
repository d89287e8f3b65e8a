#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analysis.h"
#include "unitoverview.h"
#include "viewer.h"

// What plxpeth tells about one engine's picture.
struct PethReport {
    std::uint32_t ADFrequency = 0;
    std::uint32_t TotalRead = 0;
    int Channel = 0;
    int Unit = 0;
    DisplayStruct Param {};
    TRasterPicture Picture;
};

// Mean firing rate of a bar in imp/s, from its spike count: no pixel truncation.
double BarRate(const TRasterPicture::Bar &bar, std::uint32_t trials, std::uint32_t binMs);

// The nine display parameters under the names both JSON outputs use.
nlohmann::ordered_json ParamJson(const DisplayStruct &p);

nlohmann::ordered_json ReportJson(const PethReport &report);
std::string ReportToJson(const PethReport &report);
// One line per bar: x0,x1,start_ms,end_ms,spikes,rate_ips (times relative to the trigger).
std::string ReportToCsv(const PethReport &report);

// The response analysis as plxpeth writes it: settings, statistics per condition.
nlohmann::ordered_json AnalysisJsonValue(const AnalysisSettings &s, const AnalysisResult &r);
std::string AnalysisJson(const AnalysisSettings &s, const AnalysisResult &r);
// One line per condition and bin: condition,bin_start_ms,mean,sem,smoothed,z.
std::string AnalysisCsv(const AnalysisSettings &s, const AnalysisResult &r);

// Every unit of a recording: channel, unit, spikes, rate_hz, and with conditions their summary
// fields per condition (trials, baseline_rate, peak_ms, peak_rate, latency_ms, max_z,
// responsive), by channel, then unit.
nlohmann::ordered_json UnitsJsonValue(const TUnitOverview &overview);
std::string UnitsJson(const TUnitOverview &overview);
// One line per unit and condition (per unit without conditions), the condition numbered from 1.
std::string UnitsCsv(const TUnitOverview &overview);

// A file name for a window's output, from its title: path separators, control characters
// and a leading dot replaced, never empty, unique among `used` (which it extends).
std::string SafeFileName(
    const std::string &title, std::size_t index, const std::string &extension, std::vector<std::string> &used);

// A window's numbers as it saves them: the tool's JSON of the same window, with the recording's
// path, the program's version, and for a viewer whether its buffer dropped items (its trials
// then differ from the tool's); for an analysis window the record it counts from.
std::string ViewerSnapshotJson(
    const PethReport &report, const std::string &file, const std::string &version, bool dropped);
std::string AnalysisSnapshotJson(const AnalysisSettings &s, const AnalysisResult &r, const std::string &file,
    const std::string &version, std::uint32_t countFrom);
// The unit overview's numbers as its panel saves them: plxpeth's --units list under "units", with
// the conditions and settings it was computed with (none without conditions), the records it
// had read (total_read), the recording's path and the program's version.
std::string UnitsSnapshotJson(const TUnitOverview &overview, const std::string &file, const std::string &version);
