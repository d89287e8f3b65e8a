#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "analysis.h"
#include "analysisplot.h"
#include "commandline.h"

// plxpeth's response analysis options: those that switch to it (--cond) and set it, named and
// bounded by the settings' table, for plxpeth and the Python module.
struct AnalysisOptions {
    AnalysisSettings Settings;
    bool Given = false; // at least one --cond: plxpeth analyses instead of drawing a window
    std::uint32_t UntilRecord = 0; // take only the first N stored records; 0: all
    std::uint32_t FromRecord = 0; // triggers before this running number are no trials (a reset)
    // The picture (svg, png, pdf): what an analysis window adds, and its size.
    AnalysisLook Look;
    int Width = 800, Height = 600;
    std::set<std::string> Typed; // the settings' options given, by name: the others are defaults
};

void DefineAnalysisOptions(toolcli::CommandLine &cl, AnalysisOptions &a);
// The settings' options (--cond first), each with its value's name, in the order of --help.
std::vector<std::pair<std::string, std::string>> SettingOptions();
// --until-record's value: the first N stored records, a live moment again.
toolcli::CommandLine::Accept UntilRecord(std::uint32_t &target);

// Completes the settings once every option is read (the channel and unit are the viewer's
// options; every unit's table takes neither); Refused with the option at fault, or Run.
toolcli::ParseResult SettleAnalysis(
    AnalysisOptions &a, int channel, int unit, AnalysisScope scope = AnalysisScope::OneUnit);
// The same for every unit's table (--units), which counts every trial and has no conditions to
// check without --cond.
toolcli::ParseResult SettleUnitTable(AnalysisOptions &a);
