/*
 * Awaits a task inside a wrapper coroutine that turns an escaping exception into a logged warning.
 */
#include "common/detached_task.h"

#include <exception>
#include <utility>

namespace DetachedTask {

// Both `task` and `log` are taken by value: the coroutine frame keeps its own copies after the
// caller has moved on.
QCoro::Task<> run(QCoro::Task<> task, Log log, const char* what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        if (what)
            qCWarning(log.category).noquote() << log.tag << what << "failed:" << error.what();
        else
            qCWarning(log.category).noquote() << log.tag << error.what();
    } catch (...) {
        if (what)
            qCWarning(log.category).noquote() << log.tag << what << "failed";
        else
            qCWarning(log.category).noquote() << log.tag << "unknown failure";
    }
}

} // namespace DetachedTask
