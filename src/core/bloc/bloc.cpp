#include "core/bloc/bloc.h"

#include <QMetaObject>

#include <cstdio>
#include <exception>

#if defined(__GNUG__)
#include <cxxabi.h>
#include <cstdlib>
#endif

namespace orvanto {

namespace bloc_detail {

QString demangledTypeName(const std::type_info &type)
{
    QString full;
#if defined(__GNUG__)
    int status = 0;
    char *demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    if (status == 0 && demangled)
        full = QString::fromLatin1(demangled);
    std::free(demangled);
#endif
    if (full.isEmpty())
        full = QString::fromLatin1(type.name());
    const qsizetype scope = full.lastIndexOf(QLatin1String("::"));
    return scope < 0 ? full : full.mid(scope + 2);
}

} // namespace bloc_detail

namespace {

BlocBase::ErrorReporter &reporter()
{
    static BlocBase::ErrorReporter instance;
    return instance;
}

} // namespace

BlocBase::BlocBase(QString name, QObject *parent) : QObject(parent), m_name(std::move(name)) { }

BlocBase::~BlocBase()
{
    m_closed = true;
    *m_alive = false;
}

void BlocBase::close()
{
    if (m_closed)
        return;
    m_closed = true;
    onClose();
    Q_EMIT closed();
}

void BlocBase::beginTeardown()
{
    close();
    *m_alive = false;
}

void BlocBase::setErrorReporter(ErrorReporter newReporter)
{
    reporter() = std::move(newReporter);
}

void BlocBase::report(const QString &line)
{
    if (reporter()) {
        reporter()(line);
        return;
    }
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void BlocBase::deliverLater(QString eventName, std::function<QCoro::Task<>()> start)
{
    ++m_queued;
    QMetaObject::invokeMethod(
            this,
            [this, eventName = std::move(eventName), start = std::move(start)]() {
                --m_queued;
                if (m_closed) {
                    finishOne();
                    return;
                }
                ++*m_running;
                guard(start(), m_name, eventName, m_running, m_alive, this);
            },
            Qt::QueuedConnection);
}

QCoro::Task<> BlocBase::guard(QCoro::Task<> handler, QString blocName, QString eventName,
                              std::shared_ptr<int> running, std::shared_ptr<const bool> alive,
                              BlocBase *self)
{
    try {
        co_await std::move(handler);
    } catch (const std::exception &error) {
        report(QStringLiteral("%1: unhandled error in %2: %3")
                       .arg(blocName, eventName, QString::fromUtf8(error.what())));
    } catch (...) {
        report(QStringLiteral("%1: unhandled error in %2").arg(blocName, eventName));
    }
    --*running;
    if (*alive)
        self->finishOne();
}

void BlocBase::finishOne()
{
    if (pendingWork() == 0)
        Q_EMIT idle();
}

} // namespace orvanto
