#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "analysis.h"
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

std::string ReportToJson(const PethReport &report);
// One line per bar: x0,x1,start_ms,end_ms,spikes,rate_ips (times relative to the trigger).
std::string ReportToCsv(const PethReport &report);

// The response analysis as plxpeth writes it: settings, statistics per condition.
std::string AnalysisJson(const AnalysisSettings &s, const AnalysisResult &r);
// One line per condition and bin: condition,bin_start_ms,mean,sem,smoothed,z.
std::string AnalysisCsv(const AnalysisSettings &s, const AnalysisResult &r);
