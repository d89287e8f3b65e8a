/*
 * Publishes messages on a PUB socket and, on a thread of its own, answers requests for the present
 * state and ZeroMQ's questions about who may connect. Start makes and binds the sockets in the
 * caller's thread, then leaves Rep and Zap to Serve, which polls them and passes each request to
 * AnswerState or AnswerZap. Pub stays with whoever calls Send, so the two sides share no socket
 * and need no lock around one. The destructor stops and joins the thread before it closes what the
 * thread polls.
 */
#include "zmqsink.h"

#include <cstdio>
#include <zmq.hpp>
#include <zmq_addon.hpp>

#include "access.h"

namespace {

constexpr char kZapEndpoint[] = "inproc://zeromq.zap.01"; // where libzmq asks who may connect
constexpr char kDomain[] = "rasterscope";
// A subscription or a request is a few bytes: a peer sending more is disconnected.
constexpr std::int64_t kLargestRequest = 4096;
constexpr int kPollMs = 100; // how soon the service thread sees it should stop

std::string LastEndpoint(zmq::socket_t &socket)
{
    return socket.get(zmq::sockopt::last_endpoint);
}

} // namespace

TZmqSink::TZmqSink(const ZmqOptions &options, StateSource state)
    : Options(options), State(std::move(state)), Context(std::make_unique<zmq::context_t>(1))
{ }

std::unique_ptr<TZmqSink> TZmqSink::Start(const ZmqOptions &options, StateSource state, std::string &error)
{
    std::unique_ptr<TZmqSink> sink(new TZmqSink(options, std::move(state)));
    const std::string *at = &options.Endpoint;
    try {
        zmq::context_t &ctx = *sink->Context;
        // Called before each bind, since these options take effect only for binds made after them.
        // With linger 0, unsent messages cannot hold up closing the context; plain_server makes
        // libzmq demand a password and put it to the Zap socket.
        const auto secure = [&options](zmq::socket_t &s) {
            s.set(zmq::sockopt::linger, 0);
            s.set(zmq::sockopt::maxmsgsize, kLargestRequest);
            if (!options.Token.empty()) {
                s.set(zmq::sockopt::zap_domain, kDomain);
                s.set(zmq::sockopt::plain_server, 1);
            }
        };
        if (!options.Token.empty()) {
            // Bound before the sockets it guards, so that no client comes in unasked.
            sink->Zap = std::make_unique<zmq::socket_t>(ctx, zmq::socket_type::rep);
            sink->Zap->set(zmq::sockopt::linger, 0);
            sink->Zap->bind(kZapEndpoint);
        }
        sink->Pub = std::make_unique<zmq::socket_t>(ctx, zmq::socket_type::pub);
        secure(*sink->Pub);
        sink->Pub->set(zmq::sockopt::sndhwm, options.SendQueue);
        sink->Pub->bind(options.Endpoint);
        sink->Bound = LastEndpoint(*sink->Pub);
        if (!options.StateEndpoint.empty()) {
            // From here a failed bind is reported with the state endpoint's name.
            at = &options.StateEndpoint;
            sink->Rep = std::make_unique<zmq::socket_t>(ctx, zmq::socket_type::rep);
            secure(*sink->Rep);
            sink->Rep->set(zmq::sockopt::sndhwm, 16);
            sink->Rep->bind(options.StateEndpoint);
            sink->StateBound = LastEndpoint(*sink->Rep);
        }
    } catch (const zmq::error_t &e) {
        error = "cannot listen on " + *at + ": " + e.what();
        return nullptr;
    }
    // Started last, when the sockets are bound and this thread is done with Rep and Zap. With
    // neither of them there is no thread, hence the joinable() test in the destructor.
    if (sink->Rep || sink->Zap)
        sink->Service = std::thread([s = sink.get()] { s->Serve(); });
    return sink;
}

TZmqSink::~TZmqSink()
{
    // Serve sees the flag after at most one poll timeout, 100 ms, plus any answer it is giving.
    Stop = true;
    if (Service.joinable())
        Service.join();
    Zap.reset();
    Rep.reset();
    Pub.reset();
}

std::string TZmqSink::Where() const
{
    return "zmq " + Bound + '\n' + (StateBound.empty() ? std::string() : "zmq-state " + StateBound + '\n');
}

void TZmqSink::Send(std::string_view topic, const std::string &json)
{
    // A PUB socket drops what a subscriber's queue has no room for; it never waits.
    try {
        // If the topic frame is refused, || skips the JSON, which would otherwise go out as a
        // message of its own. A failure counts once per message; what PUB drops for a slow
        // subscriber still counts as sent.
        if (!Pub->send(zmq::buffer(topic), zmq::send_flags::sndmore | zmq::send_flags::dontwait)
            || !Pub->send(zmq::buffer(json), zmq::send_flags::dontwait))
            ++SendFailures;
    } catch (const zmq::error_t &) {
        ++SendFailures;
    }
}

void TZmqSink::Serve()
{
    std::vector<zmq::pollitem_t> items;
    if (Zap)
        items.push_back({Zap->handle(), 0, ZMQ_POLLIN, 0});
    if (Rep)
        items.push_back({Rep->handle(), 0, ZMQ_POLLIN, 0});
    while (!Stop) {
        // Inside the loop, so that an error costs one round and not the thread.
        try {
            if (zmq::poll(items, std::chrono::milliseconds(kPollMs)) <= 0)
                continue;
            for (const zmq::pollitem_t &item : items) {
                if (!(item.revents & ZMQ_POLLIN))
                    continue;
                if (Zap && item.socket == Zap->handle())
                    AnswerZap();
                else
                    AnswerState();
            }
        } catch (const zmq::error_t &e) {
            std::fprintf(stderr, "%s: ZeroMQ: %s\n", Options.Program.c_str(), e.what());
        }
    }
}

void TZmqSink::AnswerState()
{
    std::vector<zmq::message_t> request;
    if (!zmq::recv_multipart(*Rep, std::back_inserter(request), zmq::recv_flags::dontwait))
        return;
    std::vector<zmq::message_t> reply;
    if (request.size() == 1 && request.front().to_string_view() == "state") {
        reply.emplace_back(std::string_view("state"));
        // State is called on the service thread, so the source given to Start must allow that. Two
        // topics make a reply of 1 + 2 * 2 = 5 frames.
        for (const TServeHub::Message &m : State()) {
            reply.emplace_back(std::string_view(m.first));
            reply.emplace_back(std::string_view(*m.second));
        }
    } else {
        // A REP socket must answer before it can receive again, so a wrong request gets a reply
        // too.
        reply.emplace_back(std::string_view("error"));
        reply.emplace_back(std::string_view("the only request is one frame, \"state\""));
    }
    zmq::send_multipart(*Rep, reply, zmq::send_flags::dontwait);
}

void TZmqSink::AnswerZap()
{
    // ZeroMQ's authentication protocol (ZAP 1.0): version, request id, domain, address, routing
    // id, mechanism, then the mechanism's credentials; PLAIN's are the user name and password.
    std::vector<zmq::message_t> request;
    if (!zmq::recv_multipart(*Zap, std::back_inserter(request), zmq::recv_flags::dontwait))
        return;
    // An absent frame reads as empty, so a short request is refused instead of read past its end.
    const auto frame
        = [&request](std::size_t i) { return i < request.size() ? request[i].to_string() : std::string(); };
    // Six fixed frames and PLAIN's two credentials make 8; frame 7 is the password.
    const bool ok = request.size() == 8 && frame(0) == "1.0" && frame(2) == kDomain && frame(5) == "PLAIN"
        && SameToken(frame(7), Options.Token);
    if (!ok) {
        // A refused client tries again every tenth of a second: one line a second at most.
        const auto now = std::chrono::steady_clock::now();
        // Refusals at 0, 0.1, ... 1.0 s: the first is logged, the next nine are counted, and the
        // last is logged with "(and 9 more refusals)".
        if (now - LastRefusalLogged >= std::chrono::seconds(1)) {
            std::fprintf(stderr, "%s: ZeroMQ: refused a client at %s: %s", Options.Program.c_str(), frame(3).c_str(),
                frame(5) == "PLAIN" ? "wrong token" : "no token");
            if (RefusalsUnlogged != 0)
                std::fprintf(stderr, " (and %llu more refusals)", static_cast<unsigned long long>(RefusalsUnlogged));
            std::fputc('\n', stderr);
            LastRefusalLogged = now;
            RefusalsUnlogged = 0;
        } else {
            ++RefusalsUnlogged;
        }
    }
    std::vector<zmq::message_t> reply;
    reply.emplace_back(std::string_view("1.0"));
    // The request id goes back unchanged, so that libzmq can match the answer to its question.
    reply.emplace_back(frame(1));
    reply.emplace_back(std::string_view(ok ? "200" : "400"));
    reply.emplace_back(std::string_view(ok ? "OK" : "token refused"));
    reply.emplace_back(std::string_view(""));
    reply.emplace_back(std::string_view(""));
    zmq::send_multipart(*Zap, reply);
}
