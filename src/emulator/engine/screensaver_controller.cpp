#include "emulator/engine/screensaver_controller.h"

#include <algorithm>
#include <limits>
#include <optional>

#include <QCoroTask>

#include "common/detached_task.h"
#include "common/log.h"
#include "emulator/engine/action_runner.h"
#include "emulator/engine/controller_port.h"

ScreensaverController::ScreensaverController(Json& document, ActionRunner& runner, ControllerPort* link)
    : controllerLink(link), _document(document), _runner(runner)
{
    _timer.setSingleShot(true);
    // The timer is a member, so the connection dies with the controller.
    QObject::connect(&_timer, &QTimer::timeout, &_timer, [this] { _onTimerFired(); });
}

std::int64_t ScreensaverController::_seconds() const
{
    const std::optional<std::int64_t> seconds =
        DocValues::readInt(DocValues::textOr(_document, "screensaver_time", ""));
    return seconds && *seconds > 0 ? *seconds : 0;
}

std::string ScreensaverController::_linkId() const
{
    return DocValues::trimmed(DocValues::textOr(_document, "screensaver_link_id", ""));
}

void ScreensaverController::scheduleRestart()
{
    _timer.stop();
    _remainingMs = 0;
    if (_disposed)
        return;
    const std::int64_t seconds = _seconds();
    if (seconds == 0 || _linkId().empty())
        return;
    const std::int64_t unit = std::max<std::int64_t>(_secondLength.count(), 0);
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    _remainingMs = unit != 0 && seconds > kMax / unit ? kMax : seconds * unit;
    _armChunk();
}

void ScreensaverController::_armChunk()
{
    constexpr std::int64_t kMaxChunk = std::numeric_limits<int>::max();
    const std::int64_t chunk = std::min(_remainingMs, kMaxChunk);
    _remainingMs -= chunk;
    _timer.start(static_cast<int>(chunk));
}

void ScreensaverController::_onTimerFired()
{
    if (_remainingMs > 0) {
        _armChunk();
        return;
    }
    _onTimeout();
}

void ScreensaverController::_onTimeout()
{
    const std::string linkId = _linkId();
    if (linkId.empty())
        return;
    // No new timer: the screensaver stays on until the next activity.
    qCDebug(lcScreensaver) << "[Screensaver] on, link id" << linkId.c_str();
    _active = true;
    _sendLinkIdValue("1");
    _fireActions("screensaver_action1");
}

void ScreensaverController::onUserActivity()
{
    if (_disposed || _seconds() == 0)
        return;
    if (_active) {
        qCDebug(lcScreensaver) << "[Screensaver] off";
        _sendLinkIdValue("0");
        _fireActions("screensaver_action0");
        _active = false;
    }
    scheduleRestart();
}

void ScreensaverController::dispose()
{
    _disposed = true;
    _timer.stop();
    _remainingMs = 0;
}

void ScreensaverController::_sendLinkIdValue(const std::string& value)
{
    const std::string linkId = _linkId();
    // The link decides like for every other update: a value handed over
    // during a (re)connection's handshake goes out once it is open, so the
    // controller does not miss the start or end of the screensaver; without
    // a connection the value is dropped.
    if (linkId.empty() || !controllerLink || controllerLink->isDisposed())
        return;
    controllerLink->sendUpdate(linkId, value);
}

void ScreensaverController::_fireActions(std::string_view key)
{
    const Json* list = DocValues::member(_document, key);
    if (!list || !list->is_array())
        return;
    Json actions = Json::array();
    for (const Json& record : *list)
        if (record.is_object())
            actions.push_back(record);
    if (actions.empty())
        return;
    // The marks of these lists are deliberately left as they are: a record
    // the project marked as fired stays skipped.
    auto run = _runner.runActions(std::move(actions), &_document, true);
    // Started, not waited for: the run goes on by itself and may interleave
    // with press and release runs, and a failing page operation inside a
    // start or end list ends up in the log instead of with a caller.
    DetachedTask::run(std::move(run), {lcScreensaver, "[Screensaver]"}, "action run");
}
