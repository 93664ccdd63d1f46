#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace orvanto {

namespace bloc_detail {

// A readable event name for the error report ("SendMessage", not a mangled type name).
[[nodiscard]] QString demangledTypeName(const std::type_info &type);

template<typename Event>
concept NamedEvent = requires
{
    {
        Event::name
        } -> std::convertible_to<const char *>;
};

template<typename Event> [[nodiscard]] QString eventName()
{
    if constexpr (NamedEvent<Event>)
        return QString::fromLatin1(Event::name);
    else
        return demangledTypeName(typeid(Event));
}

} // namespace bloc_detail

// Tells a handler that resumes after a wait whether its controller still exists. A handler must
// not touch its controller after a wait unless this is still true.
class BlocLifetime
{
public:
    explicit BlocLifetime(std::shared_ptr<const bool> alive) : m_alive(std::move(alive)) { }
    [[nodiscard]] explicit operator bool() const { return *m_alive; }

private:
    std::shared_ptr<const bool> m_alive;
};

// The non-template part of every controller: event delivery, the handler guard and the
// notifications. Handlers run on the thread that owns the controller.
class BlocBase : public QObject
{
    Q_OBJECT
public:
    // Receives the one-line report of a handler that ended with an exception.
    using ErrorReporter = std::function<void(const QString &line)>;

    ~BlocBase() override;

    [[nodiscard]] QString name() const { return m_name; }
    [[nodiscard]] bool isClosed() const { return m_closed; }
    // Handlers started and not finished yet, plus events added and not delivered yet.
    [[nodiscard]] int pendingWork() const { return m_queued + *m_running; }

    // Stops the controller: later events are ignored and no state is emitted any more. Handlers
    // that are still waiting may finish their work, but what they emit is dropped.
    void close();

    // Where handler failures go; the default writes the line to standard output.
    static void setErrorReporter(ErrorReporter reporter);
    static void report(const QString &line);

Q_SIGNALS:
    // A new state was emitted; read it with state(). Emitted for every state, also an equal one.
    void stateChanged();
    // All added events were delivered and every handler has finished.
    void idle();
    void closed();

protected:
    explicit BlocBase(QString name, QObject *parent = nullptr);

    [[nodiscard]] BlocLifetime lifetime() const { return BlocLifetime(m_alive); }

    // Called from the most derived destructor before its members go away: the controller counts
    // as closed and gone, so handlers that resume later leave at once.
    void beginTeardown();

    // Hook for subclasses that hold running work (streams) to stop it on close().
    virtual void onClose() { }

    void deliverLater(QString eventName, std::function<QCoro::Task<>()> start);

private:
    static QCoro::Task<> guard(QCoro::Task<> handler, QString blocName, QString eventName,
                               std::shared_ptr<int> running, std::shared_ptr<const bool> alive,
                               BlocBase *self);
    void finishOne();

    QString m_name;
    bool m_closed = false;
    int m_queued = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::shared_ptr<int> m_running = std::make_shared<int>(0);
};

// A controller with an immutable state record of type State. Subclasses register one handler per
// event type in their constructor with on<Event>(&Subclass::onEvent) and add events with add().
template<typename State> class Bloc : public BlocBase
{
public:
    [[nodiscard]] const State &state() const { return m_state; }

    // Queues the event; it is delivered on a later turn of the event loop, after every event added
    // before it. Its handler then starts at once, even while earlier handlers are still waiting.
    template<typename Event> void add(Event event)
    {
        if (isClosed())
            return;
        const auto found = m_handlers.find(std::type_index(typeid(Event)));
        if (found == m_handlers.end()) {
            report(QStringLiteral("%1: no handler for event %2")
                           .arg(name(), bloc_detail::eventName<Event>()));
            return;
        }
        auto *slot = static_cast<HandlerSlot<Event> *>(found->second.get());
        deliverLater(bloc_detail::eventName<Event>(),
                     [handler = slot->handler, event = std::move(event)]() mutable {
                         return handler(std::move(event));
                     });
    }

protected:
    explicit Bloc(QString name, State initial, QObject *parent = nullptr)
        : BlocBase(std::move(name), parent), m_state(std::move(initial))
    { }

    template<typename Event, typename Derived> void on(QCoro::Task<> (Derived::*handler)(Event))
    {
        auto slot = std::make_unique<HandlerSlot<Event>>();
        auto *self = static_cast<Derived *>(this);
        slot->handler = [self, handler](Event event) { return (self->*handler)(std::move(event)); };
        m_handlers[std::type_index(typeid(Event))] = std::move(slot);
    }

    // Publishes a new state. Every call notifies, also for a state equal to the last one.
    void emitState(State next)
    {
        if (isClosed())
            return;
        m_state = std::move(next);
        Q_EMIT stateChanged();
    }

private:
    struct HandlerSlotBase
    {
        virtual ~HandlerSlotBase() = default;
    };
    template<typename Event> struct HandlerSlot : HandlerSlotBase
    {
        std::function<QCoro::Task<>(Event)> handler;
    };

    State m_state;
    std::unordered_map<std::type_index, std::unique_ptr<HandlerSlotBase>> m_handlers;
};

} // namespace orvanto
