#pragma once

#include <memory>
#include <string>

#include "servesink.h"
#include "webserver.h"

namespace CLI {
class App;
}

// The read-only web page of a served session: where it listens and who may read it.
struct WebOptions {
    std::string Http; // ADDR:PORT ("[::1]:8080" for IPv6); empty: no page
    std::string Token; // asked of every request; generated when the address is not a loopback one
    std::string TokenFile; // the token's first line
    std::string Assets; // the page's folder; empty: the installed one beside the program
    WebLimits Limits;
};

// --http ADDR:PORT, and with `tokens` --token TOKEN, --token-file FILE (a program whose other
// listeners share the token defines those itself and hands the page the token it settled on).
void AddWebOptions(CLI::App &app, WebOptions &options, bool tokens = true);

// Starts the page's server on a thread of its own and prints where it listens (and the token,
// when it made one). Null when no --http was given; throws std::runtime_error when the address,
// the token file or the page's folder is wrong, or the port cannot be had.
std::unique_ptr<TServeSink> StartWeb(const WebOptions &options);

// The page's folder found beside the program (installed) or in the source tree (built).
std::string DefaultWebAssets();
