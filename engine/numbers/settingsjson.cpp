/*
 * Writes analysis settings as JSON by walking the kAnalysisFields table, whose entries give each
 * key and a pointer to the member to read. The table therefore decides which keys appear and in
 * what order.
 */
#include "settingsjson.h"

#include <type_traits>

using json = nlohmann::ordered_json;

json FilterJson(const std::optional<AnalysisFilter> &f)
{
    if (!f)
        return nullptr;
    return {{"value", f->Value}, {"mask", f->Mask}, {"from", f->From}, {"to", f->To}};
}

json SettingsJson(const AnalysisSettings &s, bool (*keep)(const AnalysisSettings &, AnalysisField))
{
    json out = json::object();
    for (const AnalysisFieldEntry &f : kAnalysisFields) {
        // The comparison relies on the enum's order: fields declared before Bin are skipped. A
        // null `keep` lets the others through.
        if (f.Field < AnalysisField::Bin || (keep && !keep(s, f.Field)))
            continue;
        // The member's type picks the branch at compile time; a span becomes a [low, high] pair.
        out[f.Key] = std::visit(
            [&s](const auto &member) -> json {
                using M = std::decay_t<decltype(member)>;
                if constexpr (std::is_same_v<M, AnalysisSpan>)
                    return json::array({(s.*member.Lo)(), (s.*member.Hi)()});
                else if constexpr (std::is_same_v<M, std::optional<AnalysisFilter> AnalysisSettings::*>)
                    return FilterJson(s.*member);
                else if constexpr (std::is_same_v<M, std::vector<AnalysisCondition> AnalysisSettings::*>)
                    return nullptr; // the conditions come before the bin, each output with its own fields
                else
                    return s.*member;
            },
            f.Member);
    }
    return out;
}
