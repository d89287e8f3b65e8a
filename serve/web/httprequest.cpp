/*
 * Turns the raw bytes of one request into an HttpRequest and picks asset names, query values and
 * cookies out of it. ParseRequest keeps no state: the caller passes everything received so far,
 * from the first byte, until the result is no longer Incomplete. Header names are put in lower
 * case while parsing, so the lookups compare them exactly and must be given lower-case names. Path
 * and Query stay percent-encoded until AssetName and QueryValue decode them, once.
 */
#include "httprequest.h"

#include <algorithm>

namespace web {
namespace {

// A longer method is answered with 501; the bound on an unfinished request line also counts on it.
constexpr std::size_t kLongestMethod = 16;

bool IsTokenChar(char c)
{
    // Where char is signed, a byte above 0x7F would be negative; the cast makes the range test
    // below see it as 0x80 to 0xFF.
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F)
        return false;
    return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

bool IsToken(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), IsTokenChar);
}

// Visible ASCII: a target has no space, control character or byte above 0x7E.
bool IsVisible(std::string_view s)
{
    // An empty view passes, so ParseRequest tests for an empty target itself.
    return std::all_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7F;
    });
}

// A header value: tabs and visible characters, bytes above 0x7F passed through as opaque.
bool IsFieldValue(std::string_view s)
{
    // This also refuses a lone CR or LF inside a value: the scan for those in ParseRequest runs
    // only while the head is incomplete or too long.
    return std::all_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u == '\t' || (u >= 0x20 && u != 0x7F);
    });
}

char Lower(char c)
{
    // ASCII only and independent of the locale, unlike std::tolower.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerCase(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), Lower);
    return out;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-decoding; '+' stays '+' (a path has no form encoding). Null on a broken escape.
std::optional<std::string> Decode(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Both digits must be there: "%4" has i + 2 == 2 == size and is refused, while "%41" gives
        // 4 * 16 + 1 = 65, 'A'.
        if (i + 2 >= s.size())
            return std::nullopt;
        const int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        // Moves to the second digit; the loop's ++i then steps past it. The output is not decoded
        // again, so "%2541" becomes "%41".
        i += 2;
    }
    return out;
}

ParseResult Bad(int code, std::string reason)
{
    ParseResult r;
    r.Status = ParseStatus::Bad;
    r.Code = code;
    r.Reason = std::move(reason);
    return r;
}

} // namespace

const std::string *HttpRequest::Header(std::string_view name) const
{
    for (const auto &[n, v] : Headers)
        if (n == name)
            return &v;
    return nullptr;
}

bool HttpRequest::HeaderHasToken(std::string_view name, std::string_view token) const
{
    // Unlike Header, this looks through each header of the name, as a list may be spread over
    // several.
    for (const auto &[n, v] : Headers) {
        if (n != name)
            continue;
        std::string_view rest = v;
        while (!rest.empty()) {
            // "keep-alive, Upgrade" is cut into "keep-alive" and " Upgrade"; the second, trimmed,
            // matches "upgrade".
            const std::size_t comma = rest.find(',');
            if (EqualNoCase(Trim(rest.substr(0, comma)), token))
                return true;
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
    return false;
}

ParseResult ParseRequest(std::string_view bytes, const HttpLimits &limits)
{
    const std::size_t end = bytes.find("\r\n\r\n");
    // A head that ends beyond the limit is handled as one that has not ended, and so comes to the
    // 431 below.
    if (end == std::string_view::npos || end + 4 > limits.MaxHeaderBytes) {
        // Each line ends in CRLF: a bare LF or CR is refused, not waited on.
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
                return Bad(400, "a line ends without CR");
            // A CR as the last byte is let through, since its LF may still be on the way.
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] != '\n')
                return Bad(400, "a CR without LF");
        }
        // Reaching the limit is enough, as the end can no longer fit. TWebServer::Read never
        // passes more than MaxHeaderBytes, so with '>' such a request would stay Incomplete until
        // its deadline.
        if (bytes.size() >= limits.MaxHeaderBytes)
            return Bad(431, "the headers exceed " + std::to_string(limits.MaxHeaderBytes) + " bytes");
        const std::size_t firstLine = bytes.find("\r\n");
        // By default 16 + 2048 + 16 = 2080 bytes. The longest valid line takes 16 + 1 + 2048 + 1 +
        // 8 = 2074, so none is refused here. While no CRLF has come, all bytes so far count as the
        // line.
        if ((firstLine == std::string_view::npos ? bytes.size() : firstLine)
            > kLongestMethod + limits.MaxTargetBytes + 16)
            return Bad(414, "the request line is too long");
        return {};
    }
    const std::string_view head = bytes.substr(0, end + 2); // every line with its CRLF
    ParseResult r;
    HttpRequest &q = r.Request;
    // Always found, as head ends in CRLF; the same holds for each search in the header loop.
    std::size_t pos = head.find("\r\n");
    const std::string_view line = head.substr(0, pos);
    pos += 2;

    const std::size_t sp1 = line.find(' ');
    // Without a first space, sp1 + 1 would wrap to 0 and search from the start, hence the test.
    // "GET / HTTP/1.1" gives sp1 = 3 and sp2 = 5; a third space is refused.
    const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
        return Bad(400, "the request line is not METHOD TARGET VERSION");
    const std::string_view method = line.substr(0, sp1);
    const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string_view version = line.substr(sp2 + 1);
    if (!IsToken(method))
        return Bad(400, "the method is not a token");
    if (method.size() > kLongestMethod)
        return Bad(501, "an unknown method");
    if (target.size() > limits.MaxTargetBytes)
        return Bad(414, "the target is too long: over " + std::to_string(limits.MaxTargetBytes) + " bytes");
    // The leading '/' rules out "*" and full URLs as targets.
    if (target.empty() || target.front() != '/' || !IsVisible(target) || target.find('#') != std::string_view::npos)
        return Bad(400, "the target is not a path");
    // The length is tested first, so version[7] is in range.
    if (version.size() != 8 || version.substr(0, 7) != "HTTP/1." || (version[7] != '0' && version[7] != '1'))
        return Bad(505, "not HTTP/1.0 or HTTP/1.1");
    q.Method = method;
    q.Target = target;
    q.MinorVersion = version[7] - '0';
    // "/a?b=1" gives Path "/a" and Query "b=1"; a later '?' stays in the query. Without one,
    // substr takes the whole target.
    const std::size_t mark = target.find('?');
    q.Path = target.substr(0, mark);
    if (mark != std::string_view::npos)
        q.Query = target.substr(mark + 1);

    while (pos < head.size()) {
        const std::size_t next = head.find("\r\n", pos);
        const std::string_view field = head.substr(pos, next - pos);
        pos = next + 2;
        // The field has at least one character: an empty line would have been the end of the head,
        // which lies past this loop.
        if (field.front() == ' ' || field.front() == '\t')
            return Bad(400, "a folded header line");
        const std::size_t colon = field.find(':');
        // A space is no token character, so "Host : x" is refused as well as an empty name.
        if (colon == std::string_view::npos || !IsToken(field.substr(0, colon)))
            return Bad(400, "a header line without a name and a colon");
        const std::string_view value = Trim(field.substr(colon + 1));
        if (!IsFieldValue(value))
            return Bad(400, "a control character in a header value");
        // Tested before adding: with the default of 64, the 65th header is refused.
        if (q.Headers.size() == limits.MaxHeaders)
            return Bad(431, "more than " + std::to_string(limits.MaxHeaders) + " headers");
        q.Headers.emplace_back(LowerCase(field.substr(0, colon)), std::string(value));
    }

    // No body is taken: a request that announces one is refused rather than left half read.
    if (const std::string *length = q.Header("content-length"); length && *length != "0")
        return Bad(413, "a request body");
    if (q.Header("transfer-encoding"))
        return Bad(501, "a transfer encoding");
    // TWebServer::LocalHost and Answer rely on this: a parsed request without Host is HTTP/1.0.
    if (q.MinorVersion == 1 && !q.Header("host"))
        return Bad(400, "HTTP/1.1 without Host");
    r.Status = ParseStatus::Complete;
    r.Consumed = end + 4;
    return r;
}

std::optional<std::string> AssetName(std::string_view path)
{
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    // Decoding comes before the checks, so that "/%2e%2e/x" is judged as "../x" and refused. An
    // encoded slash separates segments too: "/a%2Fb.js" names "a/b.js".
    const std::optional<std::string> decoded = Decode(path.substr(1));
    if (!decoded)
        return std::nullopt;
    if (decoded->empty())
        return std::string("index.html");
    std::string_view rest = *decoded;
    while (true) {
        // "a/b.js" is checked as "a", then "b.js". A trailing slash leaves an empty last segment,
        // so "a/" is refused.
        const std::size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        // No empty, "." or ".." segment, nor a hidden file: one spelling names one file.
        if (segment.empty() || segment.front() == '.')
            return std::nullopt;
        for (const char c : segment) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x20 || u == 0x7F || c == '\\' || c == ':')
                return std::nullopt;
        }
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    return decoded;
}

std::optional<std::string> QueryValue(std::string_view query, std::string_view key)
{
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const std::size_t eq = pair.find('=');
        // The key is compared as sent, without decoding. The first match decides: a key without
        // '=' gives an empty string, and a broken escape gives null even if the key comes again
        // later.
        if (pair.substr(0, eq) == key)
            return Decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    }
    return std::nullopt;
}

std::optional<std::string> CookieValue(std::string_view header, std::string_view name)
{
    while (!header.empty()) {
        const std::size_t semi = header.find(';');
        const std::string_view pair = Trim(header.substr(0, semi));
        const std::size_t eq = pair.find('=');
        // The name is compared with its case, and the value is returned as sent, without decoding.
        // A piece without '=' is passed over.
        if (eq != std::string_view::npos && pair.substr(0, eq) == name)
            return std::string(pair.substr(eq + 1));
        header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
    }
    return std::nullopt;
}

bool SameSecret(std::string_view a, std::string_view b)
{
    // Differences are gathered in diff instead of returning at the first one. Unequal lengths set
    // a bit at the start, so a matching prefix such as "ab" and "abc" still compares unequal.
    unsigned diff = a.size() == b.size() ? 0U : 1U;
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        diff |= static_cast<unsigned>(static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
    return diff == 0;
}

} // namespace web
