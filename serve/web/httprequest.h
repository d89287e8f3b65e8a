#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The one HTTP request a connection to the page's server may make: the request line and the
// headers, nothing more (no body is ever taken). No Qt: the parser is fuzzed on its own.
namespace web {

struct HttpLimits {
    std::size_t MaxHeaderBytes = 8192; // request line and headers together, with the empty line
    std::size_t MaxTargetBytes = 2048;
    std::size_t MaxHeaders = 64;
};

struct HttpRequest {
    std::string Method;
    std::string Target; // as sent: path and query
    std::string Path; // the target's path, still percent-encoded
    std::string Query; // after '?', without it; empty when there is none
    int MinorVersion = 1; // HTTP/1.x
    std::vector<std::pair<std::string, std::string>> Headers; // names in lower case, values trimmed

    // The first header of that (lower-case) name, or null.
    const std::string *Header(std::string_view name) const;
    // Whether a comma-separated header holds the token, case-insensitively (Connection: upgrade).
    bool HeaderHasToken(std::string_view name, std::string_view token) const;
};

enum class ParseStatus { Incomplete, Complete, Bad };

struct ParseResult {
    ParseStatus Status = ParseStatus::Incomplete;
    HttpRequest Request; // when Complete
    int Code = 0; // when Bad: the status to answer with (400, 413, 414, 431, 501, 505)
    std::string Reason; // when Bad: what was wrong, for the log line
    std::size_t Consumed = 0; // when Complete: the bytes of the request line and headers
};

// Parses the start of what a connection sent. Incomplete while the empty line that ends the
// headers has not come and the limits still allow it to.
ParseResult ParseRequest(std::string_view bytes, const HttpLimits &limits = {});

// The asset a request path names, relative to the page's folder: percent-decoded, "/" for
// "index.html", "/a/b.js" for "a/b.js". Null when the path could name anything outside the
// folder or anything but a plain file name: "..", ".", empty or hidden segments, a backslash, a
// control character, an invalid escape.
std::optional<std::string> AssetName(std::string_view path);

// The decoded value of the first `key=value` of a query; null when the key is not there.
std::optional<std::string> QueryValue(std::string_view query, std::string_view key);

// The value of a cookie in a Cookie header; null when it is not there.
std::optional<std::string> CookieValue(std::string_view header, std::string_view name);

// Compares in a time that depends only on the lengths, not on where they first differ.
bool SameSecret(std::string_view a, std::string_view b);

} // namespace web
