/*
 * Judges from the text of a listening address whether it stays on this machine, and settles the
 * one token that the listeners share. SettleServeToken lets SettleZmqToken weigh the socket
 * endpoints first and then looks at the web address; both end in SettleToken, which takes the
 * option, the file's content or a NewToken. No name is looked up, so a host name other than
 * localhost counts as remote. Nothing is kept between calls: results leave through the reference
 * parameters.
 */
#include "access.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

bool IsTokenText(std::string_view t)
{
    // Bytes from 0x80 up fail whether char is signed (negative, below the space) or unsigned
    // (above 0x7F).
    return t.size() >= kMinTokenLength && t.size() <= kMaxTokenLength
        && std::all_of(t.begin(), t.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

} // namespace

bool IsLoopbackHost(std::string_view host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host == "localhost" || host == "::1")
        return true;
    // 127.x.y.z, each a decimal byte.
    if (!host.starts_with("127."))
        return false;
    int parts = 0;
    std::size_t at = 0;
    // With <= a trailing dot gives one more, empty part, so "127.0.0.1." is refused.
    while (at <= host.size()) {
        const std::size_t dot = std::min(host.find('.', at), host.size());
        const std::string_view part = host.substr(at, dot - at);
        // Length and digits are tested before std::stoi, which would throw on text that is no
        // number.
        if (part.empty() || part.size() > 3
            || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })
            || std::stoi(std::string(part)) > 255)
            return false;
        ++parts;
        at = dot + 1;
    }
    // Short forms are refused: "127.1" has two parts.
    return parts == 4;
}

bool IsLocalZmqEndpoint(std::string_view endpoint, std::string &problem)
{
    // Cleared first, since an empty problem beside false is how SettleZmqToken tells a remote host
    // from a malformed endpoint.
    problem.clear();
    if (endpoint.starts_with("ipc://"))
        return true;
    constexpr std::string_view tcp = "tcp://";
    if (!endpoint.starts_with(tcp)) {
        problem = std::string(endpoint).insert(0, 1, '\'') + "' is no tcp://HOST:PORT or ipc://PATH endpoint";
        return false;
    }
    const std::string_view rest = endpoint.substr(tcp.size());
    // The last colon, because an IPv6 host has its own: "[::1]:5555" splits into "[::1]" and
    // "5555".
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == rest.size()) {
        problem = std::string(endpoint).insert(0, 1, '\'') + "' has no HOST:PORT";
        return false;
    }
    return IsLoopbackHost(rest.substr(0, colon));
}

std::string NewToken()
{
    std::random_device source;
    std::string token;
    static constexpr char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i)
        token += kHex[source() % 16];
    return token;
}

bool SameToken(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // Gathers the differing bits of every pair, with no early exit at the first mismatch.
    unsigned char differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        differ = static_cast<unsigned char>(
            differ | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i])));
    return differ == 0;
}

bool SettleToken(const AccessOptions &options, bool needed, std::string &token, bool &generated, std::string &problem)
{
    generated = false;
    token.clear();
    if (!options.Token.empty() && !options.TokenFile.empty()) {
        problem = "--token and --token-file: give one of them";
        return false;
    }
    if (!options.TokenFile.empty()) {
        std::error_code ec;
        const std::filesystem::path path(options.TokenFile);
        // On an error file_size returns the largest value, so that is refused here too. The 2
        // extra bytes leave room for a final CR LF.
        if (!std::filesystem::is_regular_file(path, ec) || std::filesystem::file_size(path, ec) > kMaxTokenLength + 2) {
            problem = "--token-file " + options.TokenFile + ": not a regular file of at most "
                + std::to_string(kMaxTokenLength) + " characters";
            return false;
        }
        std::string text(kMaxTokenLength + 2, '\0');
        std::ifstream in(path, std::ios::binary);
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        if (in.bad()) {
            problem = "--token-file " + options.TokenFile + ": cannot be read";
            return false;
        }
        // Cut to the bytes read: a 34-byte file of 32 characters and CR LF ends as a 32-character
        // token.
        text.resize(static_cast<std::size_t>(in.gcount()));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        token = text;
    } else {
        token = options.Token;
    }
    // An empty token skips the check, as it stands for none given.
    if (!token.empty() && !IsTokenText(token)) {
        problem = "the token is " + std::to_string(kMinTokenLength) + " to " + std::to_string(kMaxTokenLength)
            + " printable characters without spaces";
        token.clear();
        return false;
    }
    if (token.empty() && needed) {
        token = NewToken();
        generated = true;
    }
    return true;
}

bool SettleZmqToken(const AccessOptions &options, const std::vector<std::string> &endpoints, std::string &token,
    bool &generated, std::string &problem)
{
    bool remote = false;
    for (const std::string &endpoint : endpoints) {
        if (endpoint.empty())
            continue;
        if (!IsLocalZmqEndpoint(endpoint, problem)) {
            if (!problem.empty())
                return false;
            // The loop goes on, so a malformed endpoint after a remote one is still reported.
            remote = true;
        }
    }
    return SettleToken(options, remote, token, generated, problem);
}

bool SettleServeToken(const AccessOptions &options, const std::vector<std::string> &endpoints, const std::string &http,
    std::string &token, bool &generated, std::string &problem)
{
    if (!SettleZmqToken(options, endpoints, token, generated, problem))
        return false;
    // A token already settled for the sockets must stay: another SettleToken call would clear it
    // and could make a different one.
    if (http.empty() || !token.empty())
        return true;
    const std::size_t colon = http.rfind(':');
    return SettleToken(options, !IsLoopbackHost(http.substr(0, colon == std::string::npos ? http.size() : colon)),
        token, generated, problem);
}
