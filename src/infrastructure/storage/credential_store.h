#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvanto {

// Every failure of the credential store: no keyring, a locked or refused keyring, a sealed map that
// cannot be decoded. what() is UTF-8 and never contains a stored value.
class CredentialStoreError : public std::runtime_error
{
public:
    explicit CredentialStoreError(const QString &message);
    explicit CredentialStoreError(const std::string &message);

    [[nodiscard]] QString message() const;
};

using CredentialEntry = QPair<QString, QString>;
using CredentialEntries = QList<CredentialEntry>;

// The ordered name -> value map that a backend seals as a whole. Order is the order in which names
// were first written: replacing a value keeps its place, a new name goes last, and a name that was
// removed and written again goes last. Plain C++ so every platform backend shares it.
class CredentialMap
{
public:
    CredentialMap() = default;
    explicit CredentialMap(CredentialEntries entries);

    [[nodiscard]] std::optional<QString> value(const QString &name) const;
    [[nodiscard]] bool contains(const QString &name) const;
    void set(const QString &name, const QString &value);
    // Returns whether the name was present, so callers can skip rewriting an unchanged map.
    bool remove(const QString &name);

    [[nodiscard]] const CredentialEntries &entries() const { return m_entries; }
    [[nodiscard]] qsizetype size() const { return m_entries.size(); }
    [[nodiscard]] bool isEmpty() const { return m_entries.isEmpty(); }

    // One JSON object, UTF-8, members in map order.
    [[nodiscard]] std::string toJson() const;
    // Members whose value is not a string are skipped. Throws CredentialStoreError when the text
    // is not JSON or not a JSON object ("JSON is not an object.").
    [[nodiscard]] static CredentialMap fromJson(std::string_view utf8);

    friend bool operator==(const CredentialMap &, const CredentialMap &) = default;

private:
    CredentialEntries m_entries;
};

class CredentialOperationQueue;

// A per-user protected store of named string entries, sealed as one map by the backend.
// The four operations run one at a time in the order they were called, even when callers start
// them without awaiting each other: every write is a read-modify-write of the whole sealed map, so
// two overlapping writes would otherwise lose one of them, and a listing could see a map that is
// only half updated. The store must outlive the operations started on it.
class CredentialStore
{
public:
    CredentialStore();
    virtual ~CredentialStore();
    CredentialStore(const CredentialStore &) = delete;
    CredentialStore &operator=(const CredentialStore &) = delete;

    QCoro::Task<std::optional<QString>> read(QString name);
    QCoro::Task<> write(QString name, QString value);
    // Removing a missing entry is no error and leaves the sealed map untouched.
    QCoro::Task<> remove(QString name);
    QCoro::Task<CredentialEntries> readAll();

protected:
    // A missing sealed map loads as an empty one.
    virtual QCoro::Task<CredentialMap> loadMap() = 0;
    virtual QCoro::Task<> storeMap(CredentialMap map) = 0;

private:
    std::unique_ptr<CredentialOperationQueue> m_queue;
};

// Keeps the sealed map in memory. For tests of everything above the platform backend: it can be
// told to fail, and to hand control back to the event loop between loading and storing so that
// overlapping operations would really interleave without the operation queue.
class InMemoryCredentialStore : public CredentialStore
{
public:
    InMemoryCredentialStore() = default;
    explicit InMemoryCredentialStore(CredentialMap initial);

    // Every operation fails with CredentialStoreError(message) until cleared with std::nullopt.
    void setFailure(std::optional<QString> message);
    void setAsynchronous(bool asynchronous) { m_asynchronous = asynchronous; }

    [[nodiscard]] const CredentialMap &map() const { return m_map; }
    [[nodiscard]] int storeCount() const { return m_storeCount; }

protected:
    QCoro::Task<CredentialMap> loadMap() override;
    QCoro::Task<> storeMap(CredentialMap map) override;

private:
    QCoro::Task<> pass();

    CredentialMap m_map;
    std::optional<QString> m_failure;
    bool m_asynchronous = false;
    int m_storeCount = 0;
};

} // namespace orvanto
