/*
 * Answers one HTTP request per connection and keeps WebSocket clients fed with the session's
 * messages. A socket goes from Accept to Read, which waits for a whole request, then to Answer,
 * which checks method, host and token before looking at the path. From there it either gets a
 * response and is closed through Linger, or passes through Upgrade and Join to become a client.
 * Requests holds the sockets of the first stage, Clients those of the second, and Last the newest
 * text of each topic for clients that join later. These are used on the server's thread only, so
 * they have no lock.
 */
#include "webserver.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <cstdio>
#include <sys/socket.h>

namespace {

// The WebSocket's path; every other path names an asset.
constexpr std::string_view kSocketPath = "/socket";
// Read in Authorized and set in Answer; both must use the same name.
constexpr std::string_view kTokenCookie = "rasterscope_token";
constexpr qint64 kLingerBytes = 1024 * 1024;
constexpr int kLingerMs = 2000;

QString Peer(const QHostAddress &address, quint16 port)
{
    return address.toString() + QLatin1Char(':') + QString::number(port);
}

QString Peer(const QAbstractSocket *s)
{
    return Peer(s->peerAddress(), s->peerPort());
}

// A code newly used by ParseRequest or Answer needs a case here, or it goes out as "Error".
QByteArray StatusText(int code)
{
    switch (code) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Content Too Large";
    case 414:
        return "URI Too Long";
    case 421:
        return "Misdirected Request";
    case 431:
        return "Request Header Fields Too Large";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Error";
    }
}

// The host part of a Host header or an origin's authority: "[::1]:80" -> "::1", "a:80" -> "a".
std::string_view HostName(std::string_view authority)
{
    if (!authority.empty() && authority.front() == '[') {
        // A bracket that is not closed gives an empty name, which LocalHost does not accept.
        const std::size_t close = authority.find(']');
        return close == std::string_view::npos ? std::string_view() : authority.substr(1, close - 1);
    }
    return authority.substr(0, authority.find(':'));
}

} // namespace

// The line is written in one call, so that output from other threads does not land in the middle
// of it.
void WebLog(const QString &line)
{
    const QByteArray text = QStringLiteral("web: %1\n").arg(line).toLocal8Bit();
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
    std::fflush(stderr);
}

// Sockets never listens itself: it gets its connections from Upgrade, after this class has checked
// the request. Both servers are children of this object, so they follow it to another thread.
TWebServer::TWebServer(WebServerConfig config, QObject *parent)
    : QObject(parent), Config(std::move(config)), Listener(new QTcpServer(this)),
      Sockets(new QWebSocketServer(QStringLiteral("rasterscope"), QWebSocketServer::NonSecureMode, this))
{
    Listener->setMaxPendingConnections(Config.Limits.MaxRequests);
    connect(Listener, &QTcpServer::pendingConnectionAvailable, this, &TWebServer::Accept);
    Sockets->setHandshakeTimeout(Config.Limits.RequestTimeoutMs);
    Sockets->setMaxPendingConnections(Config.Limits.MaxClients);
    connect(Sockets, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket *client = Sockets->nextPendingConnection())
            Join(client);
    });
    connect(Sockets, &QWebSocketServer::serverError, this, [](QWebSocketProtocol::CloseCode code) {
        WebLog(QStringLiteral("a WebSocket handshake failed (close code %1), closed").arg(static_cast<int>(code)));
    });
}

// QObject deletes the children after the members Clients and Requests are gone. A disconnected
// handler still attached would then work on destroyed sets.
TWebServer::~TWebServer()
{
    // The clients are children of the server; they go with it, their signals first.
    for (QWebSocket *client : std::as_const(Clients))
        client->disconnect(this);
    for (QTcpSocket *socket : std::as_const(Requests))
        socket->disconnect(this);
}

bool TWebServer::Listen(const QHostAddress &address, quint16 port, QString &error)
{
    if (Listener->listen(address, port))
        return true;
    error = Listener->errorString();
    return false;
}

quint16 TWebServer::Port() const
{
    return Listener->serverPort();
}

void TWebServer::Accept()
{
    while (QTcpSocket *socket = Listener->nextPendingConnection()) {
        // The refused socket is not in Requests and has no handler yet, so it is aborted and
        // deleted by hand.
        if (Requests.size() >= Config.Limits.MaxRequests) {
            WebLog(QStringLiteral("%1: more than %2 requests at once, refused")
                       .arg(Peer(socket))
                       .arg(Config.Limits.MaxRequests));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        Requests.insert(socket);
        // The socket holds no more than the headers may take: a client cannot make it grow.
        socket->setReadBufferSize(static_cast<qint64>(Config.Limits.Http.MaxHeaderBytes));
        // A child of the socket, so it goes with it. Read and Upgrade find it with findChild, so
        // the socket should get no other QTimer child.
        auto *deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, [this, socket] {
            WebLog(QStringLiteral("%1: no complete request within %2 ms, closed")
                       .arg(Peer(socket))
                       .arg(Config.Limits.RequestTimeoutMs));
            socket->abort();
        });
        deadline->start(Config.Limits.RequestTimeoutMs);
        // Read may be called many times for one request, each time more has arrived.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            Requests.remove(socket);
            socket->deleteLater();
        });
        // Bytes that came before the connect above raise no new signal; without this call, a
        // request that arrived whole would wait until its deadline.
        if (socket->bytesAvailable() > 0)
            Read(socket);
    }
}

void TWebServer::Read(QTcpSocket *socket)
{
    // Only peeked: the next call parses again from the first byte, and for a WebSocket the
    // handshake must still be in the buffer when Upgrade passes the socket on.
    const QByteArray bytes = socket->peek(static_cast<qint64>(Config.Limits.Http.MaxHeaderBytes));
    const web::ParseResult r = web::ParseRequest(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), Config.Limits.Http);
    if (r.Status == web::ParseStatus::Incomplete)
        return;
    // One request a connection: nothing it sends after the headers is read.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    // The deadline covers only the arrival of the request; Linger sets its own limit for the
    // closing.
    if (QTimer *deadline = socket->findChild<QTimer *>())
        deadline->stop();
    if (r.Status == web::ParseStatus::Bad) {
        Refuse(socket, r.Code, QString::fromStdString(r.Reason));
        return;
    }
    Answer(socket, r.Request);
}

bool TWebServer::Authorized(const web::HttpRequest &q) const
{
    if (Config.Token.empty())
        return true;
    // A wrong token in the query does not end the check: the cookie or the header may still hold
    // the right one.
    if (const std::optional<std::string> t = web::QueryValue(q.Query, "token"); t && web::SameSecret(*t, Config.Token))
        return true;
    if (const std::string *cookie = q.Header("cookie"))
        if (const std::optional<std::string> t = web::CookieValue(*cookie, kTokenCookie);
            t && web::SameSecret(*t, Config.Token))
            return true;
    // rfind from position 0 tests for a prefix; "Bearer " has 7 characters, so the token starts at
    // index 7.
    if (const std::string *auth = q.Header("authorization"); auth && auth->rfind("Bearer ", 0) == 0)
        return web::SameSecret(std::string_view(*auth).substr(7), Config.Token);
    return false;
}

// Without a token the server listens on the loopback only; a page another site's name resolves
// to 127.0.0.1 (DNS rebinding) still must not read it, so the Host must be a local name.
bool TWebServer::LocalHost(const web::HttpRequest &q) const
{
    if (!Config.Token.empty())
        return true;
    const std::string *host = q.Header("host");
    // ParseRequest has already refused HTTP/1.1 without Host, so a missing one means HTTP/1.0.
    if (!host)
        return q.MinorVersion == 0;
    const std::string_view name = HostName(*host);
    return name == "127.0.0.1" || name == "localhost" || name == "::1";
}

// A WebSocket is not held to the same-origin rule by the browser: another site's page could
// open one. Its Origin must name this server.
bool TWebServer::SameOrigin(const web::HttpRequest &q) const
{
    const std::string *origin = q.Header("origin");
    if (!origin)
        return true; // not a browser
    const std::string *host = q.Header("host");
    return host && (*origin == "http://" + *host);
}

void TWebServer::Answer(QTcpSocket *socket, const web::HttpRequest &q)
{
    const bool head = q.Method == "HEAD";
    if (q.Method != "GET" && !head) {
        Refuse(socket, 405, QStringLiteral("method %1").arg(QString::fromStdString(q.Method)));
        return;
    }
    // This fails only when there is a Host, so the pointer used for the log line is not null. The
    // same goes for the Origin after SameOrigin.
    if (!LocalHost(q)) {
        Refuse(
            socket, 421, QStringLiteral("Host %1 is not a local name").arg(QString::fromStdString(*q.Header("host"))));
        return;
    }
    // Asked before the path is looked at, so that a client without the token cannot find out which
    // files exist.
    if (!Authorized(q)) {
        // Logs Path and not Target, whose query may hold a token.
        WebLog(QStringLiteral("%1: %2 without the token, 401").arg(Peer(socket), QString::fromStdString(q.Path)));
        Respond(socket, 401, "text/plain; charset=utf-8", "401 Unauthorized: this page needs its token (?token=...)\n",
            "WWW-Authenticate: Bearer\r\n", head);
        return;
    }
    if (q.Path == kSocketPath) {
        // Only the two headers that mark an upgrade are checked here; QWebSocketServer checks the
        // rest of the handshake.
        if (!q.HeaderHasToken("upgrade", "websocket") || !q.HeaderHasToken("connection", "upgrade")) {
            Refuse(socket, 400, QStringLiteral("%1 without a WebSocket upgrade").arg(QString::fromStdString(q.Path)));
            return;
        }
        if (!SameOrigin(q)) {
            Refuse(socket, 403,
                QStringLiteral("a WebSocket from origin %1").arg(QString::fromStdString(*q.Header("origin"))));
            return;
        }
        // Tested before the handshake, while an ordinary 503 can still be sent.
        if (Clients.size() >= Config.Limits.MaxClients) {
            Refuse(socket, 503, QStringLiteral("more than %1 clients").arg(Config.Limits.MaxClients));
            return;
        }
        Upgrade(socket);
        return;
    }
    const std::optional<std::string> name = web::AssetName(q.Path);
    if (!name) {
        Refuse(socket, 404, QStringLiteral("path %1 refused").arg(QString::fromStdString(q.Path)));
        return;
    }
    // Looks only in the map filled at the start; no request reads from the disk.
    const auto asset = Config.Assets.find(*name);
    if (asset == Config.Assets.end()) {
        Respond(socket, 404, "text/plain; charset=utf-8", "404 Not Found\n", {}, head);
        return;
    }
    // The cookie is made from Config.Token and not from the query: the request may have been let
    // in by its cookie while the token in its address is wrong.
    QByteArray extra;
    // A token given in the address goes into a cookie, so that the page's own files and its
    // WebSocket need not carry it.
    if (!Config.Token.empty() && web::QueryValue(q.Query, "token"))
        extra = "Set-Cookie: " + QByteArray(kTokenCookie.data(), static_cast<qsizetype>(kTokenCookie.size())) + '='
            + QByteArray::fromStdString(Config.Token) + "; Path=/; HttpOnly; SameSite=Strict\r\n";
    Respond(socket, 200, asset->second.ContentType, asset->second.Body, extra, head);
}

// The reason goes to the log only; the client sees just the code and its text.
void TWebServer::Refuse(QTcpSocket *socket, int code, const QString &why)
{
    WebLog(QStringLiteral("%1: %2, closed (%3)").arg(Peer(socket), why).arg(code));
    Respond(socket, code, "text/plain; charset=utf-8", QByteArray::number(code) + ' ' + StatusText(code) + '\n');
}

// Each response ends its connection. The lines in extraHeaders are inserted as they are, so each
// must bring its own CRLF.
void TWebServer::Respond(QTcpSocket *socket, int code, const QByteArray &contentType, const QByteArray &body,
    const QByteArray &extraHeaders, bool head)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(code) + ' ' + StatusText(code) + "\r\n";
    out += "Content-Type: " + contentType + "\r\n";
    // For HEAD this is still the length of the body that GET would send.
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n"
           "X-Frame-Options: DENY\r\n"
           "Content-Security-Policy: default-src 'self'; img-src 'self' data:; frame-ancestors 'none'\r\n";
    out += extraHeaders;
    out += "Connection: close\r\n\r\n";
    if (!head)
        out += body;
    socket->write(out);
    Linger(socket);
}

// Closing with unread bytes from the client would reset the connection and could lose the
// answer at the client: once the answer is out, the sending side is shut, and what the client
// still sends is read and dropped until it closes, for a bounded time and amount.
void TWebServer::Linger(QTcpSocket *socket)
{
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    // Shared, because the count must outlive this call and last as long as the handler.
    auto drained = std::make_shared<qint64>(0);
    // Reading also empties the size-limited buffer, so that more can come in, up to the client's
    // close. Past 1024 * 1024 = 1048576 bytes the connection is aborted.
    connect(socket, &QTcpSocket::readyRead, socket, [socket, drained] {
        *drained += socket->skip(socket->bytesAvailable());
        if (*drained > kLingerBytes)
            socket->abort();
    });
    // Shutting down while bytes are still queued in Qt would cut the answer short, so this runs
    // after each write and acts once the queue is empty. SHUT_WR closes only the sending side;
    // reading goes on.
    const auto shut = [socket] {
        if (socket->bytesToWrite() == 0 && socket->state() == QAbstractSocket::ConnectedState)
            ::shutdown(static_cast<int>(socket->socketDescriptor()), SHUT_WR);
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, shut);
    // In case everything is already written and no further bytesWritten comes.
    shut();
    // The socket is the context, so the call lapses if it is deleted earlier.
    QTimer::singleShot(kLingerMs, socket, [socket] { socket->abort(); });
    // Drops what is already buffered, such as the request itself, which was only peeked at.
    socket->skip(socket->bytesAvailable());
}

void TWebServer::Upgrade(QTcpSocket *socket)
{
    Requests.remove(socket);
    // From here on the WebSocket side handles the socket. With our disconnected handler still
    // attached, it would be deleted here as well.
    socket->disconnect(this);
    // The timer's connection has the socket as receiver, so the disconnect above does not remove
    // it.
    if (QTimer *deadline = socket->findChild<QTimer *>())
        deadline->deleteLater();
    // 0 means no limit in Qt; Join bounds the incoming frames and messages instead.
    socket->setReadBufferSize(0);
    Sockets->handleConnection(socket); // reads the handshake from the socket's buffer
}

void TWebServer::Join(QWebSocket *client)
{
    client->setParent(this);
    client->setMaxAllowedIncomingFrameSize(static_cast<quint64>(Config.Limits.MaxFrameBytes));
    client->setMaxAllowedIncomingMessageSize(static_cast<quint64>(Config.Limits.MaxFrameBytes));
    // Must come before the loop below, as SendTo ignores a client that is not in the set.
    Clients.insert(client);
    connect(client, &QWebSocket::disconnected, this, [this, client] {
        // False when Drop has already removed the client, which then also did the logging and
        // deletion.
        if (!Clients.remove(client))
            return;
        const auto code = client->closeCode();
        // Normal closing and going away, as when a page is left, are not worth a log line.
        if (code != QWebSocketProtocol::CloseCodeNormal && code != QWebSocketProtocol::CloseCodeGoingAway)
            WebLog(QStringLiteral("%1: WebSocket closed (code %2%3%4)")
                       .arg(Peer(client->peerAddress(), client->peerPort()))
                       .arg(static_cast<int>(code))
                       .arg(client->closeReason().isEmpty() ? QString() : QStringLiteral(": "), client->closeReason()));
        client->deleteLater();
    });
    // The page sends nothing; what a client sends is read and let go.
    connect(client, &QWebSocket::textMessageReceived, this, [] {});
    connect(client, &QWebSocket::binaryMessageReceived, this, [] {});
    // Brings the newcomer up to date. If it is dropped halfway, SendTo skips the rest, and
    // deleteLater keeps the pointer valid until the loop is over.
    for (const auto &[topic, text] : Last)
        SendTo(client, *text);
}

void TWebServer::Publish(const std::string &topic, const std::shared_ptr<const QByteArray> &text)
{
    // Stored even when nobody is connected, for Join to send later.
    Last[topic] = text;
    // A copy, because SendTo may drop a client and so change Clients during the loop.
    const QList<QWebSocket *> clients = Clients.values();
    for (QWebSocket *client : clients)
        SendTo(client, *text);
}

void TWebServer::SendTo(QWebSocket *client, const QByteArray &text)
{
    if (!Clients.contains(client))
        return;
    // The new text counts as well, so one that is larger than MaxQueueBytes drops even a client
    // with nothing unsent.
    if (client->bytesToWrite() + text.size() > Config.Limits.MaxQueueBytes) {
        Drop(client, QStringLiteral("stopped reading: %1 bytes unsent").arg(client->bytesToWrite()));
        return;
    }
    // Binary, because the bytes are ready to send; a text message takes a QString and would need a
    // conversion for each client.
    client->sendBinaryMessage(text);
}

void TWebServer::Drop(QWebSocket *client, const QString &why)
{
    WebLog(QStringLiteral("%1: %2, dropped").arg(Peer(client->peerAddress(), client->peerPort()), why));
    // Removed before the abort, so that a disconnected signal it raises finds nothing to do.
    Clients.remove(client);
    // An orderly close would wait for a client that may have stopped reading.
    client->abort();
    // Not deleted at once, since the callers' loops may still hold the pointer.
    client->deleteLater();
}
