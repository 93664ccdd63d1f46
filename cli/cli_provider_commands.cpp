// The providers: which ones exist, their keys in the key store, and the user's own endpoints.
#include "cli_commands.h"

#include "cli_input.h"
#include "cli_output.h"
#include "cli_values.h"

#include "infrastructure/providers/custom/endpoint_address.h"
#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/secure_storage_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <exception>

namespace orvanto::cli {

namespace {

const QStringList &providerIds()
{
    static const QStringList ids
            = {QStringLiteral("openai"), QStringLiteral("gemini"), QStringLiteral("anthropic")};
    return ids;
}

} // namespace

bool Commands::isKnownProvider(const QString &id) const
{
    if (providerIds().contains(id))
        return true;
    const QList<CustomEndpointEntity> all = m_store->box<CustomEndpointEntity>().getAll();
    return std::any_of(all.cbegin(), all.cend(),
                       [&](const CustomEndpointEntity &e) { return e.providerId == id; });
}

QString Commands::unknownProviderError(const QString &id) const
{
    return QStringLiteral(
                   "Unknown provider \"%1\"; use openai, gemini, anthropic or an endpoint id from "
                   "orvanto-cli endpoints list.")
            .arg(id);
}

QCoro::Task<int> Commands::keys()
{
    const QStringList &words = m_options.arguments;
    const QString action = words.value(0);
    if (action == u"list") {
        if (words.size() != 1)
            co_return usageError(QStringLiteral("keys list takes no arguments."));
        try {
            const QList<QPair<QString, QString>> all = co_await m_keys->getAllKeys();
            if (m_options.json) {
                QJsonArray ids;
                for (const auto &entry : all)
                    ids.append(entry.first);
                printJson(QJsonDocument(ids));
            } else {
                for (const auto &entry : all)
                    Output::line(entry.first);
            }
        } catch (const std::exception &error) {
            Output::error(QStringLiteral("Cannot read the keys: %1")
                                  .arg(QString::fromUtf8(error.what())));
            co_return Failure;
        }
        co_return Success;
    }
    if (m_options.json)
        co_return usageError(QStringLiteral("Only keys list has --json output."));
    if (action != u"set" && action != u"remove")
        co_return usageError(QStringLiteral("keys needs list, set P or remove P."));
    if (words.size() != 2)
        co_return usageError(QStringLiteral("keys %1 needs exactly one provider (and the key comes "
                                            "from standard input).")
                                     .arg(action));
    const QString provider = words.at(1);
    if (!providerIds().contains(provider))
        co_return usageError(
                QStringLiteral("Unknown provider \"%1\"; use openai, gemini or anthropic.")
                        .arg(provider));

    try {
        if (action == u"set") {
            if (standardInputIsTerminal())
                Output::error(QStringLiteral("Paste the %1 API key, then press Enter and Ctrl+D:")
                                      .arg(provider));
            const QString key = readStandardInput().trimmed();
            if (key.isEmpty()) {
                Output::error(QStringLiteral("No key on standard input; nothing was changed."));
                co_return Failure;
            }
            if (key.contains(u'\n') || key.contains(u'\r')) {
                Output::error(QStringLiteral("The key spans several lines; nothing was changed."));
                co_return Failure;
            }
            co_await m_keys->saveApiKey(provider, key);
            Output::line(QStringLiteral("Saved the %1 key.").arg(provider));
        } else {
            co_await m_keys->deleteApiKey(provider);
            Output::line(QStringLiteral("Removed the %1 key.").arg(provider));
        }
    } catch (const std::exception &error) {
        Output::error(QStringLiteral("Cannot change the %1 key: %2")
                              .arg(provider, QString::fromUtf8(error.what())));
        co_return Failure;
    }
    co_return Success;
}

QCoro::Task<int> Commands::endpoints()
{
    const QStringList &words = m_options.arguments;
    const QString action = words.value(0);
    if (m_options.keyFromStdin && action != u"add")
        co_return usageError(QStringLiteral("Only endpoints add takes --key-from-stdin."));
    if (m_options.json && action != u"list")
        co_return usageError(QStringLiteral("Only endpoints list has --json output."));
    auto &box = m_store->box<CustomEndpointEntity>();
    try {
        if (action == u"list") {
            if (words.size() != 1)
                co_return usageError(QStringLiteral("endpoints list takes no arguments."));
            const QList<CustomEndpointEntity> all = box.getAll();
            if (m_options.json) {
                QJsonArray list;
                for (const CustomEndpointEntity &e : all)
                    list.append(QJsonObject{{QStringLiteral("id"), e.providerId},
                                            {QStringLiteral("name"), e.name},
                                            {QStringLiteral("baseUrl"), e.baseUrl},
                                            {QStringLiteral("needsKey"), e.needsKey}});
                printJson(QJsonDocument(list));
                co_return Success;
            }
            if (all.isEmpty()) {
                Output::line(QStringLiteral("No endpoints yet. Add one with: orvanto-cli endpoints "
                                            "add NAME URL"));
                co_return Success;
            }
            for (const CustomEndpointEntity &e : all)
                Output::line(QStringLiteral("%1  %2  %3  %4")
                                     .arg(e.providerId.leftJustified(10), e.name.leftJustified(20),
                                          e.baseUrl.leftJustified(32),
                                          e.needsKey ? QStringLiteral("key")
                                                     : QStringLiteral("no key")));
            co_return Success;
        }
        if (action == u"add") {
            if (words.size() != 3)
                co_return usageError(QStringLiteral("endpoints add needs a name and a base URL "
                                                    "(the key comes from standard input with "
                                                    "--key-from-stdin)."));
            const QString name = words.at(1).trimmed();
            if (name.isEmpty())
                co_return usageError(QStringLiteral("The name must not be empty."));
            QString key;
            if (m_options.keyFromStdin) {
                if (standardInputIsTerminal())
                    Output::error(QStringLiteral("Paste the key, then press Enter and Ctrl+D:"));
                key = readStandardInput().trimmed();
                if (key.isEmpty() || key.contains(u'\n') || key.contains(u'\r')) {
                    Output::error(QStringLiteral("No single-line key on standard input; nothing "
                                                 "was changed."));
                    co_return Failure;
                }
            }
            const EndpointAddress address = parseEndpointAddress(words.at(2), !key.isEmpty());
            if (!address.error.isEmpty()) {
                Output::error(address.error);
                co_return Failure;
            }
            CustomEndpointEntity endpoint{0, {}, name, address.url.toString(), !key.isEmpty()};
            box.put(endpoint);
            if (!key.isEmpty())
                co_await m_keys->saveApiKey(endpoint.providerId, key);
            Output::line(endpoint.providerId);
            co_return Success;
        }
        if (action == u"remove") {
            if (words.size() != 2)
                co_return usageError(QStringLiteral("endpoints remove needs exactly one id."));
            const QList<CustomEndpointEntity> all = box.getAll();
            const auto found = std::find_if(all.cbegin(), all.cend(), [&](const auto &e) {
                return e.providerId == words.at(1);
            });
            if (found == all.cend()) {
                Output::error(QStringLiteral("No endpoint with id %1.").arg(words.at(1)));
                co_return Failure;
            }
            box.remove(found->id);
            co_await m_keys->deleteApiKey(found->providerId);
            Output::line(QStringLiteral("Removed %1 (%2); its sessions stay.")
                                 .arg(found->providerId, found->name));
            co_return Success;
        }
    } catch (const std::exception &error) {
        Output::error(QStringLiteral("Cannot change the endpoints: %1")
                              .arg(QString::fromUtf8(error.what())));
        co_return Failure;
    }
    co_return usageError(QStringLiteral("endpoints needs list, add NAME URL or remove ID."));
}

} // namespace orvanto::cli
