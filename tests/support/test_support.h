#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <utility>

namespace orvanto::test {

// Runs the event loop until the task has finished and returns its result.
template<typename T>
T await(QCoro::Task<T> &&task)
{
    return QCoro::waitFor(std::move(task));
}

inline void await(QCoro::Task<> &&task)
{
    QCoro::waitFor(std::move(task));
}

[[nodiscard]] inline QString fixturePath(const QString &relative)
{
    return QDir(QStringLiteral(ORVANTO_FIXTURES_DIR)).filePath(relative);
}

} // namespace orvanto::test
