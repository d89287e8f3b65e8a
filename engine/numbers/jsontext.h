#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace numbers {

// The tools' JSON as their scripts have always read it: compact, keys in the order given,
// numbers in the shortest form that reads back exactly (a whole double without ".0"), and in
// strings only the quote, the backslash and control characters escaped (as \u00XX); other
// bytes are written as they are.
std::string JsonText(const nlohmann::ordered_json &value);
// The shortest text that reads back as the same number.
std::string Shortest(double v);

} // namespace numbers
