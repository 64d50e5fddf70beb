#pragma once
// A time limit on a task that cannot be stopped: the caller goes on when the
// limit passes, and the task runs on by itself, its result dropped.

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include <QCoroTask>
#include <QTimer>

#include "common/awaiters.h"

// What a task that passed its limit fails with; what() is "timeout".
class TimeLimitExceeded : public std::runtime_error {
public:
    TimeLimitExceeded() : std::runtime_error("timeout") {}
};

namespace TimeLimit {

namespace detail {

template <typename T>
struct Race {
    // Finished with true by the task, with false by the timer; the first wins.
    Awaiters::OneShot<bool> done{Awaiters::Resume::FromEventLoop};
    std::optional<T> value;
    std::exception_ptr error;
};

struct Nothing {};

template <typename T>
QCoro::Task<> runInto(QCoro::Task<T> task, std::shared_ptr<Race<T>> race)
{
    try {
        T value = co_await std::move(task);
        if (!race->done.isDone())
            race->value.emplace(std::move(value));
    } catch (...) {
        if (!race->done.isDone())
            race->error = std::current_exception();
    }
    race->done.finish(true);
}

inline QCoro::Task<> runInto(QCoro::Task<> task, std::shared_ptr<Race<Nothing>> race)
{
    try {
        co_await std::move(task);
        if (!race->done.isDone())
            race->value.emplace();
    } catch (...) {
        if (!race->done.isDone())
            race->error = std::current_exception();
    }
    race->done.finish(true);
}

// Waits for the race; the timer starts now.
template <typename T>
QCoro::Task<> awaitRace(std::shared_ptr<Race<T>> race, std::chrono::milliseconds limit)
{
    QTimer::singleShot(limit, [race] { race->done.finish(false); });
    const bool inTime = co_await race->done;
    if (!inTime)
        throw TimeLimitExceeded();
    if (race->error)
        std::rethrow_exception(race->error);
}

} // namespace detail

// The task's result, or TimeLimitExceeded once `limit` has passed first.
// The task's own failure passes on.
template <typename T>
QCoro::Task<T> run(QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    auto race = std::make_shared<detail::Race<T>>();
    // The task runs at once up to its first wait; its runner goes on by
    // itself when the limit passes first.
    detail::runInto(std::move(task), race);
    QCoro::Task<> waiting = detail::awaitRace(race, limit);
    co_await std::move(waiting);
    co_return std::move(*race->value);
}

inline QCoro::Task<> run(QCoro::Task<> task, std::chrono::milliseconds limit)
{
    auto race = std::make_shared<detail::Race<detail::Nothing>>();
    detail::runInto(std::move(task), race);
    QCoro::Task<> waiting = detail::awaitRace(race, limit);
    co_await std::move(waiting);
}

} // namespace TimeLimit
