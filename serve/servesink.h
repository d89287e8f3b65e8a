#pragma once

#include <string>
#include <string_view>

// Where the served session's messages go: the ZeroMQ publisher, the web page's sockets. A
// message is a topic ("units", "analysis.<id>", "decision") and its JSON text, complete and
// self-describing. Send is called on the thread that runs the session and must not block it:
// a sink that cannot keep up drops what it cannot send, never the session's time.
class TServeSink
{
public:
    virtual ~TServeSink() = default;
    virtual void Send(std::string_view topic, const std::string &json) = 0;
};
