#pragma once

#include <QList>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace orvanto {

// A kind of model server people run on their own computer, on the port it listens on by default.
struct LocalServerKind
{
    QString name; // what the user knows it as ("Ollama")
    quint16 port = 0;
};

// A server that answered with an OpenAI-style model list.
struct FoundLocalServer
{
    QString name;
    QUrl baseUrl; // http://127.0.0.1:<port>
    int modelCount = 0;

    friend bool operator==(const FoundLocalServer &, const FoundLocalServer &) = default;
};

// Ollama (11434), LM Studio (1234), llama.cpp's server (8080) and vLLM (8000).
[[nodiscard]] QList<LocalServerKind> usualLocalServers();

// The address asked for a port: always the loopback address, whatever the port; nothing the user
// typed or a server said is ever probed.
[[nodiscard]] QUrl localProbeUrl(quint16 port);

// Asks every kind's port on 127.0.0.1, all at once, for GET /v1/models, without a key; a server
// that does not answer within `timeout`, answers with another status or with something that is not
// an OpenAI-style model list is not one. The result keeps the order of `kinds`. A server that names
// itself in its list (owned_by "vllm", "llamacpp", "library" for Ollama) is named so whatever its
// port.
[[nodiscard]] QCoro::Task<QList<FoundLocalServer>> discoverLocalServers(
        QNetworkAccessManager *manager, QList<LocalServerKind> kinds,
        std::chrono::milliseconds timeout = std::chrono::milliseconds(1500));

} // namespace orvanto
