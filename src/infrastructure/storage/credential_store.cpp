#include "infrastructure/storage/credential_store.h"

#include <QTimer>

#include <nlohmann/json.hpp>

#include <coroutine>
#include <deque>

namespace orvanto {

CredentialStoreError::CredentialStoreError(const QString &message)
    : std::runtime_error(message.toStdString())
{ }

CredentialStoreError::CredentialStoreError(const std::string &message) : std::runtime_error(message)
{ }

QString CredentialStoreError::message() const
{
    return QString::fromUtf8(what());
}

// ---------------------------------------------------------------------------------------------

CredentialMap::CredentialMap(CredentialEntries entries)
{
    // Built through set() so that a list with a repeated name still yields a proper map.
    for (const auto &[name, value] : entries)
        set(name, value);
}

std::optional<QString> CredentialMap::value(const QString &name) const
{
    for (const auto &entry : m_entries) {
        if (entry.first == name)
            return entry.second;
    }
    return std::nullopt;
}

bool CredentialMap::contains(const QString &name) const
{
    return value(name).has_value();
}

void CredentialMap::set(const QString &name, const QString &value)
{
    for (auto &entry : m_entries) {
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    }
    m_entries.append({name, value});
}

bool CredentialMap::remove(const QString &name)
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).first == name) {
            m_entries.removeAt(i);
            return true;
        }
    }
    return false;
}

std::string CredentialMap::toJson() const
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto &[name, value] : m_entries)
        object[name.toStdString()] = value.toStdString();
    return object.dump();
}

CredentialMap CredentialMap::fromJson(std::string_view utf8)
{
    nlohmann::ordered_json object;
    try {
        object = nlohmann::ordered_json::parse(utf8);
    } catch (const nlohmann::json::parse_error &error) {
        // The parser's own message quotes the text it read last, which may be part of a key.
        throw CredentialStoreError("The stored credentials are not valid JSON (error at byte "
                                   + std::to_string(error.byte) + ").");
    } catch (const nlohmann::json::out_of_range &) {
        // A number beyond the range of a double ("1e400"); the parser's message quotes it.
        throw CredentialStoreError(std::string(
                "The stored credentials are not valid JSON (a number is out of range)."));
    } catch (const nlohmann::json::exception &error) {
        throw CredentialStoreError("The stored credentials are not valid JSON (error "
                                   + std::to_string(error.id) + ").");
    }
    if (!object.is_object())
        throw CredentialStoreError(std::string("JSON is not an object."));
    CredentialMap map;
    for (const auto &[name, value] : object.items()) {
        if (value.is_string())
            map.set(QString::fromStdString(name), QString::fromStdString(value.get<std::string>()));
    }
    return map;
}

// ---------------------------------------------------------------------------------------------

// A first-in first-out turn for coroutines on one thread. The turn is handed straight from the
// finishing operation to the oldest waiter, so a caller arriving in between cannot overtake it;
// the waiter is resumed from the event loop rather than inside the finishing operation.
class CredentialOperationQueue
{
public:
    class Awaiter
    {
    public:
        explicit Awaiter(CredentialOperationQueue &queue) : m_queue(queue) { }
        bool await_ready() const noexcept
        {
            if (m_queue.m_busy)
                return false;
            m_queue.m_busy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> waiter) { m_queue.m_waiting.push_back(waiter); }
        void await_resume() const noexcept { }

    private:
        CredentialOperationQueue &m_queue;
    };

    class Turn
    {
    public:
        explicit Turn(CredentialOperationQueue &queue) : m_queue(queue) { }
        ~Turn() { m_queue.release(); }
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;

    private:
        CredentialOperationQueue &m_queue;
    };

    [[nodiscard]] Awaiter acquire() { return Awaiter(*this); }

private:
    void release()
    {
        if (m_waiting.empty()) {
            m_busy = false;
            return;
        }
        const auto next = m_waiting.front();
        m_waiting.pop_front();
        QTimer::singleShot(0, [next] { next.resume(); });
    }

    bool m_busy = false;
    std::deque<std::coroutine_handle<>> m_waiting;
};

CredentialStore::CredentialStore() : m_queue(std::make_unique<CredentialOperationQueue>()) { }

CredentialStore::~CredentialStore() = default;

QCoro::Task<std::optional<QString>> CredentialStore::read(QString name)
{
    co_await m_queue->acquire();
    const CredentialOperationQueue::Turn turn(*m_queue);
    const CredentialMap map = co_await loadMap();
    co_return map.value(name);
}

QCoro::Task<> CredentialStore::write(QString name, QString value)
{
    co_await m_queue->acquire();
    const CredentialOperationQueue::Turn turn(*m_queue);
    CredentialMap map = co_await loadMap();
    map.set(name, value);
    co_await storeMap(std::move(map));
}

QCoro::Task<> CredentialStore::remove(QString name)
{
    co_await m_queue->acquire();
    const CredentialOperationQueue::Turn turn(*m_queue);
    CredentialMap map = co_await loadMap();
    if (map.remove(name))
        co_await storeMap(std::move(map));
}

QCoro::Task<CredentialEntries> CredentialStore::readAll()
{
    co_await m_queue->acquire();
    const CredentialOperationQueue::Turn turn(*m_queue);
    const CredentialMap map = co_await loadMap();
    co_return map.entries();
}

// ---------------------------------------------------------------------------------------------

InMemoryCredentialStore::InMemoryCredentialStore(CredentialMap initial) : m_map(std::move(initial))
{ }

// Out of line: inlined into a caller, GCC's sanitizer build warned about the optional's payload.
void InMemoryCredentialStore::setFailure(std::optional<QString> message)
{
    m_failure = std::move(message);
}

QCoro::Task<> InMemoryCredentialStore::pass()
{
    if (!m_asynchronous)
        co_return;
    // Resumed from the event loop, like a real store's reply. A plain awaiter: QCoro's timer
    // awaiter is one of its compiled parts, which a build may lack (the Windows one can have
    // QCoro's headers only).
    struct NextEventLoopTurn
    {
        [[nodiscard]] bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> next) const
        {
            QTimer::singleShot(0, [next] { next.resume(); });
        }
        void await_resume() const noexcept { }
    };
    co_await NextEventLoopTurn{};
}

QCoro::Task<CredentialMap> InMemoryCredentialStore::loadMap()
{
    co_await pass();
    if (m_failure)
        throw CredentialStoreError(*m_failure);
    // A copy on purpose: QCoro's co_return of a non-const lvalue moves from it.
    co_return CredentialMap(m_map);
}

QCoro::Task<> InMemoryCredentialStore::storeMap(CredentialMap map)
{
    co_await pass();
    if (m_failure)
        throw CredentialStoreError(*m_failure);
    m_map = std::move(map);
    ++m_storeCount;
}

} // namespace orvanto
