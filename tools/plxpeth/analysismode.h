#pragma once

#include <cstdint>
#include <string>

#include "analysis.h"
#include "analysisplot.h"
#include "commandline.h"

// plxpeth's response analysis: the options that switch to it (--cond) and set it, and its
// outputs. The statistics are the analysis engine's; this only reads and writes them.
struct AnalysisOptions {
    AnalysisSettings Settings;
    bool Given = false; // at least one --cond: plxpeth analyses instead of drawing a window
    std::uint32_t UntilRecord = 0; // take only the first N stored records; 0: all
    std::uint32_t FromRecord = 0; // triggers before this running number are no trials (a reset)
    // The picture (svg, png, pdf): what an analysis window adds, and its size.
    AnalysisLook Look;
    int Width = 800, Height = 600;
};

void DefineAnalysisOptions(toolcli::CommandLine &cl, AnalysisOptions &a);

// Completes the settings once every option is read (the channel and unit are the viewer's
// options; every unit's table takes neither); returns what is wrong, naming the option, or nothing.
std::string SettleAnalysis(AnalysisOptions &a, int channel, int unit, AnalysisScope scope = AnalysisScope::OneUnit);
