/*
 * Turns a window's channel, unit and display parameters into command-line options whose values
 * land in a WindowOptions. The callbacks given to the CommandLine keep a reference to that
 * WindowOptions, so it must outlive the parse. The histogram bar is held back while options are
 * read, since it depends on the bin; SettleWindow must therefore run after the parse.
 */
#include "windowoptions.h"

#include <string>

#include "ranged.h"

namespace {

const char kWindowGroup[] = "Window settings (defaults: those of a new window)";

// The display parameters' options in the order of --help; names, limits and defaults come
// from the parameters' own table.
struct ParamOption {
    ParamId Id;
    const char *ValueName;
    const char *What;
    // Stands in the help between the range and the default; DefaultNote goes inside the
    // parentheses, after the default's number.
    const char *Note = "";
    const char *DefaultNote = "";
};
const ParamOption kParamOptions[] = {
    {ParamId::Bin, "MS", "raster bin"},
    {ParamId::HBin, "MS", "histogram bar", ", rounded down to a multiple of --bin"},
    {ParamId::Scale, "IPS", "imp/s at full histogram height"},
    {ParamId::CenterPos, "BINS", "trigger column"},
    {ParamId::Event, "V", "trigger strobe value"},
    {ParamId::EventMask, "M", "strobe bits ignored"},
    {ParamId::Width, "BINS", "raster width"},
    {ParamId::Row, "N", "most trials shown"},
    {ParamId::Color, "C", "spike colour 0x00BBGGRR", "", ", black"},
};

// lowNote follows the minimum directly, so the unit's help reads "MIN (unsorted) to MAX".
std::string Span(ValueRange r, const char *lowNote = "")
{
    return std::to_string(r.Min) + lowNote + " to " + std::to_string(r.Max);
}

void WindowValue(toolcli::CommandLine &cl, const std::string &name, const char *valueName, const std::string &help,
    toolcli::CommandLine::Accept accept)
{
    cl.Value(name, valueName, help, std::move(accept)).Group(kWindowGroup);
}

} // namespace

void DefineChannelUnitOptions(toolcli::CommandLine &cl, WindowOptions &o)
{
    WindowValue(cl, LimitOf(AnalysisField::Channel).Option, "N", Span(kChannelRange) + " (default 1)",
        Ranged(LimitOf(AnalysisField::Channel).Option, kChannelRange, false, [&o](std::uint32_t x) {
            o.Channel = static_cast<int>(x);
            // Set even when the typed number equals the default, so that plxpeth can refuse
            // --channel together with --units.
            o.ChannelGiven = true;
        }));
    WindowValue(cl, LimitOf(AnalysisField::Unit).Option, "N", Span(kUnitRange, " (unsorted)") + " (default 1)",
        Ranged(LimitOf(AnalysisField::Unit).Option, kUnitRange, false, [&o](std::uint32_t x) {
            o.Unit = static_cast<int>(x);
            o.UnitGiven = true;
        }));
}

void DefineParamOptions(toolcli::CommandLine &cl, WindowOptions &o)
{
    for (const ParamOption &option : kParamOptions) {
        const ParamLimit &limit = LimitOf(option.Id);
        const std::string name = std::string("--") + limit.Name;
        const std::string help = std::string(option.What)
            + (limit.Hex ? std::string(", decimal or 0x-hexadecimal") : ", " + Span(limit.Range)) + option.Note
            + " (default " + std::to_string(ParamValue(kNewWindowParam, option.Id)) + option.DefaultNote + ")";
        // Copied into the callback, which runs during the parse, after this loop has ended.
        const ParamId id = option.Id;
        WindowValue(cl, name, option.ValueName, help, Ranged(name, limit.Range, limit.Hex, [&o, id](std::uint32_t x) {
            if (id == ParamId::HBin) { // rounded once the bin is known
                o.HBinTyped = x;
                o.HBinGiven = true;
            } else {
                SetParamValue(o.Param, id, x);
            }
        }));
    }
}

void SettleWindow(WindowOptions &o)
{
    // By the rule in the help, --hbin 25 with --bin 10 gives 20, whichever of the two was typed
    // first.
    o.Param.HBin = RoundHBin(o.HBinGiven ? o.HBinTyped : o.Param.HBin, o.Param.Bin);
}
