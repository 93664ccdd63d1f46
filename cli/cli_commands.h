#pragma once

#include "cli_options.h"

#include "core/utils/model_parameters.h"

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>

namespace orvanto {
class BlocBase;
class ObjectBoxStore;
class SecureStorageService;
} // namespace orvanto

namespace orvanto::cli {

// Runs one command of the command line on the data folder and the user's key store, through the
// same controllers as the program. Returns the exit code.
class Commands
{
public:
    explicit Commands(Options options);
    ~Commands();

    QCoro::Task<int> run();

private:
    QCoro::Task<int> sessions();
    QCoro::Task<int> newSession();
    QCoro::Task<int> rename();
    QCoro::Task<int> remove();
    QCoro::Task<int> show();
    QCoro::Task<int> search();
    QCoro::Task<int> exportSession();
    QCoro::Task<int> send();
    QCoro::Task<int> usage();
    QCoro::Task<int> keys();
    QCoro::Task<int> budget();
    QCoro::Task<int> budgetSet();
    QCoro::Task<int> prices();
    QCoro::Task<int> endpoints();
    QCoro::Task<int> assistants();

    // openai, gemini, anthropic or the id of a stored endpoint.
    [[nodiscard]] bool isKnownProvider(const QString &id) const;
    [[nodiscard]] QString unknownProviderError(const QString &id) const;
    // The model settings typed after new or assistants add, read over those `options` holds; why
    // they are unusable, "" when they are not.
    [[nodiscard]] QString readModelSettings(ChatRequestOptions &options) const;
    // Says on standard error which of the settings that model does not take.
    void warnUnsentSettings(const QString &provider, const QString &model,
                            const ChatRequestOptions &options) const;

    // Waits until the controller has handled every event, then reports its handler failures.
    QCoro::Task<bool> settle(BlocBase &bloc);
    [[nodiscard]] bool openStore();
    [[nodiscard]] int usageError(const QString &message) const;
    [[nodiscard]] bool expectArguments(qsizetype count) const;

    Options m_options;
    std::unique_ptr<ObjectBoxStore> m_store;
    std::unique_ptr<SecureStorageService> m_keys;
    QStringList m_failures;
};

} // namespace orvanto::cli
