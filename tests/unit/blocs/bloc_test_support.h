#pragma once

#include "core/bloc/bloc.h"

#include <QEventLoop>
#include <QString>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace orvanto::test {

// Runs the event loop until the controller has delivered every event and every handler finished.
inline void waitForIdle(BlocBase &bloc)
{
    if (bloc.pendingWork() == 0)
        return;
    QEventLoop loop;
    QObject::connect(&bloc, &BlocBase::idle, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until the condition holds; checked after every state and when idle.
template<typename Condition> void waitUntil(BlocBase &bloc, Condition condition)
{
    if (condition())
        return;
    QEventLoop loop;
    const auto check = [&] {
        if (condition())
            loop.quit();
    };
    QObject::connect(&bloc, &BlocBase::stateChanged, &loop, check);
    QObject::connect(&bloc, &BlocBase::idle, &loop, check);
    loop.exec();
}

} // namespace orvanto::test
