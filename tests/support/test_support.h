#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <utility>

namespace orvanto::test {

namespace detail {

// QCoro::waitFor never returns when the awaited task throws, so the failure is caught here and
// rethrown after the loop has ended.
template<typename T>
QCoro::Task<std::optional<T>> captureResult(QCoro::Task<T> task, std::exception_ptr *error)
{
    try {
        co_return co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    co_return std::nullopt;
}

inline QCoro::Task<bool> captureDone(QCoro::Task<> task, std::exception_ptr *error)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    co_return true;
}

} // namespace detail

// Runs the event loop until the task has finished and returns its result or rethrows its error.
template<typename T> T await(QCoro::Task<T> &&task)
{
    std::exception_ptr error;
    std::optional<T> result = QCoro::waitFor(detail::captureResult(std::move(task), &error));
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void await(QCoro::Task<> &&task)
{
    std::exception_ptr error;
    QCoro::waitFor(detail::captureDone(std::move(task), &error));
    if (error)
        std::rethrow_exception(error);
}

[[nodiscard]] inline QString fixturePath(const QString &relative)
{
    return QDir(QStringLiteral(ORVANTO_FIXTURES_DIR)).filePath(relative);
}

} // namespace orvanto::test
