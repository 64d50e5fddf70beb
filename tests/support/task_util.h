#pragma once
// Runs a coroutine to its end from a plain test function. QCoro::waitFor
// never returns when the task fails before its first pause, so the tests use
// this instead: the task's result or its exception, after spinning the event
// loop only for as long as the task actually waits.

#include <exception>
#include <optional>

#include <QCoreApplication>
#include <QCoroTask>

namespace TaskUtil {

template <typename T>
QCoro::Task<> collect(QCoro::Task<T> task, std::optional<T>* value, std::exception_ptr* error, bool* done)
{
    try {
        *value = co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

// The value of `task`; rethrows what the task threw.
template <typename T>
T await(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    auto runner = collect(std::move(task), &value, &error, &done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

inline QCoro::Task<> collect(QCoro::Task<> task, std::exception_ptr* error, bool* done)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

// Runs a task without a value to its end; rethrows what the task threw.
inline void await(QCoro::Task<> task)
{
    std::exception_ptr error;
    bool done = false;
    auto runner = collect(std::move(task), &error, &done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (error)
        std::rethrow_exception(error);
}

} // namespace TaskUtil
