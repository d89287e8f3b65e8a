/*
 * Writes a PethReport as text, either one JSON object or a CSV table with a line per histogram
 * bar. Both build a string by appending, with numbers going through Num, and both take their rates
 * from BarRate, so the two formats agree. The caller does the writing to a file or standard
 * output.
 */
#include "export.h"

#include <charconv>

namespace {

// to_chars ignores the locale, so the decimal sign is always a point, and it gives the shortest
// digits that read back as the same value. A double needs at most 24 characters and a 64-bit
// integer 20, so 32 are enough and r.ec needs no test.
template<class T>
void Num(std::string &out, T v)
{
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

template<class T>
void NumList(std::string &out, const T *v, std::size_t n)
{
    out += '[';
    for (std::size_t i = 0; i < n; ++i) {
        if (i)
            out += ',';
        Num(out, v[i]);
    }
    out += ']';
}

} // namespace

double BarRate(const TRasterPicture::Bar &bar, std::uint32_t trials, std::uint32_t binMs)
{
    // X1 is inclusive, hence the + 1. Columns 10 to 14 at 2 ms span 10 ms; 30 spikes over 20
    // trials then give 30 * 1000 / (10 * 20) = 150 imp/s.
    const double spanMs = static_cast<double>(bar.X1 - bar.X0 + 1) * binMs;
    // Avoids a division by zero, whose inf or nan would not be valid JSON.
    if (trials == 0 || spanMs <= 0)
        return 0.0;
    return static_cast<double>(bar.Spikes) * 1000.0 / (spanMs * trials);
}

std::string ReportToJson(const PethReport &r)
{
    const TRasterPicture &pic = r.Picture;
    const DisplayStruct &p = r.Param;
    std::string out;
    // Only an estimate to save reallocations; the string grows if it is too small.
    out.reserve(64 + pic.Raster.size() * 4 + pic.Columns.size() * 6);
    out += "{\"ad_frequency\":";
    Num(out, r.ADFrequency);
    out += ",\"total_read\":";
    Num(out, r.TotalRead);
    out += ",\"channel\":";
    Num(out, r.Channel);
    out += ",\"unit\":";
    Num(out, r.Unit);
    out += ",\"param\":{\"bin\":";
    Num(out, p.Bin);
    out += ",\"hbin\":";
    Num(out, p.HBin);
    out += ",\"scale\":";
    Num(out, p.Scale);
    out += ",\"center\":";
    Num(out, p.CenterPos);
    out += ",\"event\":";
    Num(out, p.Event);
    out += ",\"mask\":";
    Num(out, p.EventMask);
    out += ",\"width\":";
    Num(out, p.Width);
    out += ",\"rows\":";
    Num(out, p.Row);
    out += ",\"color\":";
    Num(out, p.Color);
    out += "},\"trials_drawn\":";
    Num(out, pic.Trials);
    out += ",\"trials\":[";
    // A negative width counts as 0, since converting it directly would give a huge size.
    const auto width = static_cast<std::size_t>(pic.Width > 0 ? pic.Width : 0);
    for (std::size_t t = 0; t < pic.Trials; ++t) {
        if (t)
            out += ',';
        out += "{\"trigger_ms\":";
        Num(out, pic.TriggerTime[t]);
        out += ",\"raster\":";
        // The raster is one array with the trials end to end: at width 100, trial 2 is entries 200
        // to 299. It must hold Trials * Width entries, and TriggerTime one per trial.
        NumList(out, pic.Raster.data() + t * width, width);
        out += '}';
    }
    out += "],\"columns\":";
    NumList(out, pic.Columns.data(), pic.Columns.size());
    out += ",\"bars\":[";
    for (std::size_t i = 0; i < pic.Bars.size(); ++i) {
        if (i)
            out += ',';
        out += '[';
        Num(out, pic.Bars[i].X0);
        out += ',';
        Num(out, pic.Bars[i].X1);
        out += ',';
        Num(out, pic.Bars[i].Height);
        out += ']';
    }
    // Same order as the bars above, so entry i is the rate of bar i.
    out += "],\"bar_rates\":[";
    for (std::size_t i = 0; i < pic.Bars.size(); ++i) {
        if (i)
            out += ',';
        Num(out, BarRate(pic.Bars[i], pic.Trials, p.Bin));
    }
    out += "]}\n";
    return out;
}

std::string ReportToCsv(const PethReport &r)
{
    const TRasterPicture &pic = r.Picture;
    // Signed 64-bit values let bars left of the trigger have negative times.
    const auto bin = static_cast<std::int64_t>(r.Param.Bin);
    const auto center = static_cast<std::int64_t>(r.Param.CenterPos);
    std::string out = "x0,x1,start_ms,end_ms,spikes,rate_ips\n";
    for (const TRasterPicture::Bar &b : pic.Bars) {
        Num(out, b.X0);
        out += ',';
        Num(out, b.X1);
        out += ',';
        Num(out, (b.X0 - center) * bin);
        out += ',';
        // The end is exclusive, so it equals the start of a bar that follows directly. With the
        // trigger at column 50 and 2 ms bins, columns 45 to 49 run from -10 to 0 ms.
        Num(out, (b.X1 + 1 - center) * bin);
        out += ',';
        Num(out, b.Spikes);
        out += ',';
        Num(out, BarRate(b, pic.Trials, r.Param.Bin));
        out += '\n';
    }
    return out;
}
