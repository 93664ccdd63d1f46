#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

namespace orvanto::mock {

// A request as the server received it.
struct RecordedRequest
{
    QByteArray method;
    QByteArray target;                     // path and query, as sent
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

// Defaults for every streamed answer; a "#mock:" line in the last user message overrides them
// per request (see README.md).
struct ServerOptions
{
    int delayMs = 0;         // pause between two writes of a streamed answer
    int fragmentChars = 0;   // characters per answer event; 0: one word (with its space) per event
    QString requiredKey;     // when set, any other key gets a 401 that echoes the key
    QString fixturesDir;     // where fixture=<file> is looked up
    QByteArray openaiModels; // GET /v1/models body (a built-in list when empty)
    QByteArray geminiModels; // GET /v1beta/models body (a built-in list when empty)
    // GET /v1/models body for requests with an anthropic-version header (built in when empty)
    QByteArray anthropicModels;
    int modelsStatus = 200;  // status of both model lists
    bool modelsHang = false; // read model-list requests and never answer them
    int failingAnswers = 0;  // so many answer requests from now on get a 429, then answers flow
};

// A local stand-in for the OpenAI, Gemini and Anthropic services on 127.0.0.1: model lists and
// streamed answers in each service's SSE form, with misbehaviour on request (errors, cuts, resets,
// hangs, huge lines, invalid UTF-8). HTTP/1.1 with keep-alive; streamed bodies are chunked.
class MockLlmServer : public QObject
{
    Q_OBJECT
public:
    explicit MockLlmServer(ServerOptions options = {}, QObject *parent = nullptr);
    ~MockLlmServer() override;

    // Listens on 127.0.0.1; port 0 picks a free port.
    bool listen(quint16 port = 0);
    [[nodiscard]] quint16 port() const;
    [[nodiscard]] QUrl baseUrl() const;
    [[nodiscard]] QString errorString() const { return m_server.errorString(); }

    [[nodiscard]] ServerOptions &options() { return m_options; }
    [[nodiscard]] const QList<RecordedRequest> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

    // Answers the next request, whatever it is, with exactly this raw HTTP response (for shapes
    // the behaviour switches cannot produce, such as a body that is not JSON).
    void queueRawResponse(QByteArray response) { m_rawResponses.append(std::move(response)); }

    // The built-in answer when a message carries no instructions: a short echo and some Markdown.
    [[nodiscard]] static QString demoAnswer(const QString &userText);

Q_SIGNALS:
    void requestReceived();

private:
    friend class MockConnection;
    void onNewConnection();
    void record(const RecordedRequest &request) { m_requests.append(request); }
    [[nodiscard]] std::optional<QByteArray> takeRawResponse();

    QTcpServer m_server;
    ServerOptions m_options;
    QList<RecordedRequest> m_requests;
    QList<QByteArray> m_rawResponses;
};

// A gzip body that inflates to `mebibytes` MiB of `byte` (a compression bomb), made without
// holding what it inflates to: it is about a thousandth of that size.
[[nodiscard]] QByteArray gzipBomb(qint64 mebibytes, char byte);

} // namespace orvanto::mock
