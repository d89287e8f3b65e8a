#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "analysis.h"

// An analysis's settings as plxpeth's JSON and a workspace's extension write them, under the
// keys of the settings' table.

// A filter's value, mask, from and to; null without one.
nlohmann::ordered_json FilterJson(const std::optional<AnalysisFilter> &f);
// The settings from the bin on, in the table's order, the spans as the bounds in effect; `keep`
// leaves out those it returns false for.
nlohmann::ordered_json SettingsJson(
    const AnalysisSettings &s, bool (*keep)(const AnalysisSettings &, AnalysisField) = nullptr);
