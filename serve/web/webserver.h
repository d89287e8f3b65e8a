#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QString>
#include <map>
#include <memory>
#include <string>

#include "httprequest.h"

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

// How much one client may take of the server; past a limit the client is refused or dropped.
struct WebLimits {
    web::HttpLimits Http;
    int MaxRequests = 256; // HTTP connections waiting for their request or answer
    int MaxClients = 256; // WebSocket clients
    qint64 MaxFrameBytes = 64 * 1024; // what a client may send in one frame or message
    qint64 MaxQueueBytes = 4 * 1024 * 1024; // unsent bytes a client may hold before it is dropped
    int RequestTimeoutMs = 10000; // to send the request or finish the WebSocket handshake
};

// One asset of the page, read once at the start: nothing a request names is read from disk.
struct WebAsset {
    QByteArray ContentType;
    QByteArray Body;
};

struct WebServerConfig {
    std::map<std::string, WebAsset> Assets; // by the name a request path gives (web::AssetName)
    std::string Token; // empty: none asked for (then only local Host names are served)
    WebLimits Limits;
};

// The page's HTTP server and its WebSocket: serves the page's assets and pushes every message
// to every client, a late joiner first getting the last message of each topic. Read-only:
// nothing a client sends changes anything but its own connection. Lives on one thread.
class TWebServer : public QObject
{
    Q_OBJECT

public:
    explicit TWebServer(WebServerConfig config, QObject *parent = nullptr);
    ~TWebServer() override;

    bool Listen(const QHostAddress &address, quint16 port, QString &error);
    quint16 Port() const;
    // The message, already framed for the page ({"topic": ..., "message": ...}) in UTF-8: sent
    // as a binary frame, so that it is encoded once and not again for each client.
    void Publish(const std::string &topic, const std::shared_ptr<const QByteArray> &text);

private:
    void Accept();
    void Read(QTcpSocket *socket);
    void Answer(QTcpSocket *socket, const web::HttpRequest &request);
    void Upgrade(QTcpSocket *socket);
    void Refuse(QTcpSocket *socket, int code, const QString &why);
    void Respond(QTcpSocket *socket, int code, const QByteArray &contentType, const QByteArray &body,
        const QByteArray &extraHeaders = {}, bool head = false);
    void Linger(QTcpSocket *socket);
    void Join(QWebSocket *client);
    void SendTo(QWebSocket *client, const QByteArray &text);
    void Drop(QWebSocket *client, const QString &why);
    bool Authorized(const web::HttpRequest &request) const;
    bool LocalHost(const web::HttpRequest &request) const;
    bool SameOrigin(const web::HttpRequest &request) const;

    WebServerConfig Config;
    QTcpServer *Listener = nullptr;
    QWebSocketServer *Sockets = nullptr;
    QSet<QTcpSocket *> Requests; // connections still in HTTP
    QSet<QWebSocket *> Clients;
    std::map<std::string, std::shared_ptr<const QByteArray>> Last; // by topic
};

// A line on the server's log (standard error), with the peer it is about.
void WebLog(const QString &line);
