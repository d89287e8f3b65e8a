/*
 * Writes a JSON tree as compact text without spaces or line breaks. JsonText lets Write descend
 * recursively and append to one string. Shortest formats a single double through the same Number
 * helper, so a value reads the same alone as inside a document.
 */
#include "jsontext.h"

#include <charconv>
#include <cstdio>

namespace numbers {
namespace {

// to_chars ignores the locale and gives a double the fewest digits that read back to the same
// value. It writes no terminator, hence the append by range. The longest results, about 24
// characters, fit the buffer.
template<class T>
void Number(std::string &out, T v)
{
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void String(std::string &out, const std::string &s)
{
    out += '"';
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            // Bytes from 0x80 up pass unchanged, which keeps UTF-8 intact.
            out += c;
        }
    }
    out += '"';
}

void Write(std::string &out, const nlohmann::ordered_json &v)
{
    using Type = nlohmann::ordered_json::value_t;
    switch (v.type()) {
    case Type::null:
    case Type::discarded:
        out += "null";
        break;
    case Type::boolean:
        out += v.get<bool>() ? "true" : "false";
        break;
    case Type::number_integer:
        Number(out, v.get<std::int64_t>());
        break;
    case Type::number_unsigned:
        // Kept apart from signed integers so that values above the signed 64-bit maximum survive.
        Number(out, v.get<std::uint64_t>());
        break;
    case Type::number_float:
        Number(out, v.get<double>());
        break;
    case Type::string:
        String(out, v.get_ref<const std::string &>());
        break;
    case Type::array: {
        out += '[';
        bool first = true;
        for (const auto &item : v) {
            if (!first)
                out += ',';
            first = false;
            Write(out, item);
        }
        out += ']';
        break;
    }
    case Type::object: {
        out += '{';
        bool first = true;
        // ordered_json yields its keys in insertion order.
        for (const auto &[key, item] : v.items()) {
            if (!first)
                out += ',';
            first = false;
            String(out, key);
            out += ':';
            Write(out, item);
        }
        out += '}';
        break;
    }
    case Type::binary:
        out += "null"; // the tools write no binary values
        break;
    }
}

} // namespace

std::string JsonText(const nlohmann::ordered_json &value)
{
    std::string out;
    Write(out, value);
    return out;
}

std::string Shortest(double v)
{
    std::string out;
    Number(out, v);
    return out;
}

} // namespace numbers
