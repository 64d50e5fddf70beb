#pragma once
// The screensaver: after a period without user activity (the running screen
// reports every touch, click, drag and key press in the player's windows)
// it reports the value 1 for its link identifier to the controller and
// runs the document's start actions; the next activity reports 0 and runs the
// end actions. What the screen shows meanwhile is up to the controller and to
// those actions; this class only keeps the inactivity timer and the active
// flag.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <QTimer>

#include "common/doc_values.h"

class ActionRunner;
class ControllerPort;

class ScreensaverController {
public:
    ScreensaverController(Json& document, ActionRunner& runner, ControllerPort* link = nullptr);

    ScreensaverController(const ScreensaverController&) = delete;
    ScreensaverController& operator=(const ScreensaverController&) = delete;

    // The controller link; the running screen sets it once it has created
    // the link. The values go out like every other update: held while a
    // connection attempt is in its handshake, dropped without a connection.
    ControllerPort* controllerLink = nullptr;

    bool isActive() const { return _active; }
    // True while the inactivity timer is pending.
    bool isWaiting() const { return _timer.isActive(); }

    // (Re)starts the inactivity timer with the full period; with the
    // screensaver switched off no timer runs.
    void scheduleRestart();
    // Every pointer down, pointer up, drag move and key press while the
    // running screen runs.
    void onUserActivity();
    // Cancels the timer for good; the active flag stays as it is and nothing
    // is sent.
    void dispose();

    // How long one "second" of "screensaver_time" lasts. Only tests shorten
    // it; the settings are still read in seconds.
    void setSecondLength(std::chrono::milliseconds length) { _secondLength = length; }

    // The settings, read from the document on every use: the period in
    // seconds (0 when off) and the trimmed link identifier ("" when off).
    std::int64_t _seconds() const;
    std::string _linkId() const;

    void _onTimeout();
    void _fireActions(std::string_view key);
    void _sendLinkIdValue(const std::string& value);

private:
    void _armChunk();
    void _onTimerFired();

    Json& _document;
    ActionRunner& _runner;
    bool _active = false;
    bool _disposed = false;
    std::chrono::milliseconds _secondLength{1000};
    // What is left of the period beyond the pending chunk: a QTimer holds at
    // most INT_MAX milliseconds, a project may ask for far more.
    std::int64_t _remainingMs = 0;
    QTimer _timer;
};
