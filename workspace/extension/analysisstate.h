#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis.h"
#include "analysisplot.h"

// An analysis window as a workspace keeps it, beside the viewer windows of the object stream.
struct AnalysisWindowState {
    std::string Title; // UTF-8, "Analysis N"
    std::int32_t X = 0, Y = 0, W = 0, H = 0; // normal position and size in the MDI area
    enum class Show { Normal, Minimised, Maximised } State = Show::Normal;
    // Position among all windows, viewer windows too, from the bottom: 1 bottom-most.
    std::uint32_t Stack = 0;
    bool Active = false;
    AnalysisSettings Settings; // Conditions with their names and colours
    AnalysisLook Look;
    std::uint32_t CountFrom = 0; // running number of the record from which trials count (reset)

    bool operator==(const AnalysisWindowState &) const = default;
};

// The unit overview as a workspace keeps it: kept only when it differs from a new one (hidden,
// its own conditions, the program's default settings).
struct OverviewState {
    bool Shown = false;
    enum class Area { Left, Right, Top, Bottom } Dock = Area::Right;
    bool Floating = false;
    std::int32_t W = 0, H = 0; // the panel's size; 0 lets the main window choose
    std::string Source; // UTF-8: empty for its own conditions, else the analysis window's title
    std::optional<AnalysisSettings> Settings; // its own conditions; none: the default ones

    bool operator==(const OverviewState &) const = default;
};

struct AnalysisWindowsState {
    std::vector<AnalysisWindowState> Windows;
    std::uint32_t NextNumber = 1; // the number of the next new analysis window
    std::optional<OverviewState> Overview; // none: a new overview

    bool operator==(const AnalysisWindowsState &) const = default;
};

// The extension chunk is one JSON object; each kind of window that it keeps has its members in
// it, and the unit overview its own. A workspace has the chunk only when some kind has a window
// or the overview is kept.
// The analysis windows' members: "analysis_windows" and "next_number".
void AnalysisWindowsInto(const AnalysisWindowsState &state, nlohmann::ordered_json &extension);
// The overview's member, when it is kept.
void OverviewInto(const std::optional<OverviewState> &overview, nlohmann::ordered_json &extension);
std::string ExtensionText(const nlohmann::ordered_json &extension);
// False with the reason when the text is not a JSON object.
bool ExtensionFromJson(std::string_view text, nlohmann::ordered_json &extension, std::string &error);
// False with the reason when the members are missing or out of range; the windows read before
// the fault are kept in `state` (its Overview is left alone).
bool AnalysisWindowsFrom(const nlohmann::ordered_json &extension, AnalysisWindowsState &state, std::string &error);
bool OverviewFrom(const nlohmann::ordered_json &extension, std::optional<OverviewState> &overview, std::string &error);

// The extension chunk's JSON text of the analysis windows and the overview. The baseline is written as B0(), B1(); read
// back, a bound equal to its default (-pre, 0) stays unset, so that such settings compare equal.
std::string AnalysisWindowsToJson(const AnalysisWindowsState &state);
// The text a workspace's extension holds: none without analysis windows or an overview to
// keep, so that such a workspace is the original program's file byte for byte.
std::string AnalysisWindowsExtension(const AnalysisWindowsState &state);
// False with the reason when the text is not an analysis-window list or holds settings out of
// range; what was read before the fault is kept in `state`. Keys it does not know are passed
// over: a later version may add some.
bool AnalysisWindowsFromJson(std::string_view json, AnalysisWindowsState &state, std::string &error);
