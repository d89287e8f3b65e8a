#pragma once

#include <cstdint>

#include "analysis.h"
#include "commandline.h"
#include "displaystruct.h"

// A viewer window's options: its channel and unit, and the display parameters named and bounded
// by the parameters' own table, for plxpeth and the Python module.
struct WindowOptions {
    int Channel = analysis_limits::kDefaultChannel;
    int Unit = analysis_limits::kDefaultUnit;
    bool ChannelGiven = false, UnitGiven = false;
    DisplayStruct Param = kNewWindowParam;
    bool HBinGiven = false;
    std::uint32_t HBinTyped = 0;
};

// --channel and --unit, which the response analysis takes too.
void DefineChannelUnitOptions(toolcli::CommandLine &cl, WindowOptions &o);
// --bin, --hbin and the other display parameters, in the record's order.
void DefineParamOptions(toolcli::CommandLine &cl, WindowOptions &o);
// Rounds the histogram bar once the bin is known, as the display dialog does; the default bar
// also follows a --bin that does not divide it.
void SettleWindow(WindowOptions &o);
