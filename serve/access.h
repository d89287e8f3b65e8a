#pragma once

#include <string>
#include <string_view>
#include <vector>

// Who may listen where, for every listener of a served session (the ZeroMQ sockets, the web
// page): each binds 127.0.0.1 unless told otherwise, and one on any other address needs a token,
// given (--token), read from a file (--token-file) or else made up and printed.
struct AccessOptions {
    std::string Token;
    std::string TokenFile;
};

// A token is 8 to 256 printable ASCII characters, no space.
inline constexpr std::size_t kMinTokenLength = 8;
inline constexpr std::size_t kMaxTokenLength = 256;

// This machine's loopback: 127.0.0.0/8, ::1 (bracketed or not) and localhost.
bool IsLoopbackHost(std::string_view host);
// Whether a ZeroMQ endpoint is reachable from this machine only: tcp:// on a loopback host, or
// ipc://; false with `problem` empty for any other tcp:// host, with it set for an endpoint that
// is no tcp:// or ipc:// one.
bool IsLocalZmqEndpoint(std::string_view endpoint, std::string &problem);

// The token the listeners check: the one given or read from the file (the file wins over
// nothing, --token over the file is refused as ambiguous), else when `needed` a new one
// (`generated` set), else none (empty). False with `problem` for a file that cannot be read or
// a token that is no token.
bool SettleToken(const AccessOptions &options, bool needed, std::string &token, bool &generated, std::string &problem);
// SettleToken for listeners on these ZeroMQ endpoints (empty ones left out): a token is needed
// when one of them is reachable from elsewhere. False with `problem` also for an endpoint that
// is no tcp:// or ipc:// one.
bool SettleZmqToken(const AccessOptions &options, const std::vector<std::string> &endpoints, std::string &token,
    bool &generated, std::string &problem);
// SettleZmqToken, and for a web page on `http` (ADDR:PORT; empty: none) too: a page off the
// loopback address needs the token as well, which the sockets then share.
bool SettleServeToken(const AccessOptions &options, const std::vector<std::string> &endpoints, const std::string &http,
    std::string &token, bool &generated, std::string &problem);
// 32 hexadecimal digits from the system's random source.
std::string NewToken();
// Compares in a time that depends on the lengths only, not on where they differ.
bool SameToken(std::string_view a, std::string_view b);
