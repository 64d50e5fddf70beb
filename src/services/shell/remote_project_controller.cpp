#include "services/shell/remote_project_controller.h"

#include <exception>
#include <utility>

#include "common/log.h"
#include "services/shell/ui_dispatch.h"

RemoteProjectController& RemoteProjectController::instance()
{
    // Lives until the process ends: deferred deliveries hold it.
    static RemoteProjectController* controller = new RemoteProjectController;
    return *controller;
}

void RemoteProjectController::requestOpen(const QString& path)
{
    UiDispatch::afterFrame([this, path] { _deliver(path); });
}

void RemoteProjectController::setHandler(Handler handler)
{
    _handler = std::move(handler);
    if (!_handler)
        return;
    const QStringList waiting = std::exchange(_pending, {});
    for (const QString& path : waiting)
        UiDispatch::afterFrame([this, path] { _deliver(path); });
}

void RemoteProjectController::_deliver(const QString& path)
{
    if (!_handler) {
        _keepPending(path);
        return;
    }
    // Not awaited: the task runs on by itself; it never fails.
    _invoke(_handler, path);
}

void RemoteProjectController::_keepPending(const QString& path)
{
    if (!_pending.contains(path))
        _pending.append(path);
}

QCoro::Task<> RemoteProjectController::_invoke(Handler handler, QString path)
{
    // The handler reports its own failures (the open-project flow shows
    // them); what escapes it only goes to the debug output.
    try {
        co_await handler(path);
    } catch (const std::exception& error) {
        qCDebug(lcShell).noquote().nospace() << "[kro-e] remote open of " << path << " failed: " << error.what();
    } catch (...) {
        qCDebug(lcShell).noquote().nospace() << "[kro-e] remote open of " << path << " failed";
    }
}
