#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "servehub.h"
#include "servesink.h"

namespace zmq {
class context_t;
class socket_t;
} // namespace zmq

// Where the ZeroMQ publisher listens and whom it lets in.
struct ZmqOptions {
    std::string Endpoint = "tcp://127.0.0.1:5557";
    std::string StateEndpoint; // the REP socket answering "state"; empty: none
    std::string Token; // empty: no check (the endpoints are this machine's only)
    int SendQueue = 1000; // messages queued for a subscriber that reads no more, then it misses some
    std::string Program = "plxserve"; // before each log line
};

// The served session's messages on a ZeroMQ PUB socket, each in two frames [topic, JSON], sent
// without waiting: a subscriber that falls SendQueue messages behind misses messages, the
// others and the session never wait for it. A late joiner asks the REP socket for the present
// state with a request of one frame, "state", and is answered ["state", topic, JSON, topic,
// JSON, ...]: the last message of every topic, by topic (anything else is answered ["error",
// TEXT]). With a token, every socket takes only clients that give it as the password of
// ZeroMQ's PLAIN mechanism (user name "rasterscope"); a refused client is logged.
class TZmqSink : public TServeSink
{
public:
    using StateSource = std::function<std::vector<TServeHub::Message>()>;

    // Binds the sockets and starts the thread that answers the state and checks tokens; null
    // with `error` when an endpoint cannot be bound.
    static std::unique_ptr<TZmqSink> Start(const ZmqOptions &options, StateSource state, std::string &error);
    ~TZmqSink() override;
    TZmqSink(const TZmqSink &) = delete;
    TZmqSink &operator=(const TZmqSink &) = delete;

    void Send(std::string_view topic, const std::string &json) override;

    // As bound: a port given as * is the one the system chose.
    const std::string &Endpoint() const { return Bound; }
    const std::string &StateEndpoint() const { return StateBound; }
    // Where it listens as the programs print it: "zmq ENDPOINT" and "zmq-state ENDPOINT" lines.
    std::string Where() const;
    std::uint64_t Failed() const { return SendFailures; }

private:
    explicit TZmqSink(const ZmqOptions &options, StateSource state);
    void Serve();
    void AnswerState();
    void AnswerZap();

    ZmqOptions Options;
    StateSource State;
    std::unique_ptr<zmq::context_t> Context;
    std::unique_ptr<zmq::socket_t> Pub;
    std::unique_ptr<zmq::socket_t> Rep; // the service thread's, as is Zap
    std::unique_ptr<zmq::socket_t> Zap;
    std::string Bound, StateBound;
    std::atomic<bool> Stop {false};
    std::thread Service;
    std::uint64_t SendFailures = 0;
    std::chrono::steady_clock::time_point LastRefusalLogged {};
    std::uint64_t RefusalsUnlogged = 0;
};
