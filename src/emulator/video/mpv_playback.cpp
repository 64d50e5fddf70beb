#include "emulator/video/mpv_playback.h"

#include <clocale>
#include <utility>

#include <QCoreApplication>
#include <QCoroFuture>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <mpv/client.h>
#include <mpv/render.h>

#include "common/log.h"
#include "emulator/video/mpv_gl_video.h"
#include "emulator/video/mpv_library.h"
#include "emulator/video/video_init.h"

namespace {

using MpvLibrary::libmpv;

int g_created = 0;
int g_released = 0;
MpvPlayer::Trace g_trace;

// The largest frame the software renderer is asked for; bigger boxes get the
// frame scaled up by the painter instead of a frame buffer without bound.
constexpr int kMaxRenderSide = 4096;

// How long an open waits for the window to make the OpenGL render context,
// and a disposal for the window to free it.
constexpr int kGlReadyTimeoutMs = 5000;
constexpr int kGlFreeTimeoutMs = 2000;

// Completes `to` once `from` is done, whatever the outcome.
QCoro::Task<> relayCompletion(std::shared_ptr<MpvCompletion> from, std::shared_ptr<MpvCompletion> to)
{
    co_await from;
    to->complete();
}

QString errorText(int error)
{
    return QString::fromUtf8(libmpv().error_string(error));
}

// An option libmpv refused keeps its default. Said once per option and
// process: a libmpv without it would refuse it again for every stream.
void reportRefusedOption(int error, const char* name, const char* value)
{
    if (error >= 0)
        return;
    static QSet<QByteArray> reported;
    if (reported.contains(name))
        return;
    reported.insert(name);
    qCWarning(lcMpv).noquote() << QStringLiteral("[mpv] option %1=%2 not set: %3")
                                      .arg(QString::fromUtf8(name), QString::fromUtf8(value), errorText(error));
}

// Before mpv_initialize.
void setStartOption(mpv_handle* mpv, const char* name, const char* value)
{
    reportRefusedOption(libmpv().set_option_string(mpv, name, value), name, value);
}

// On an initialised player, before the file is opened.
void setOption(mpv_handle* mpv, const char* name, const char* value)
{
    reportRefusedOption(libmpv().set_property_string(mpv, name, value), name, value);
}

} // namespace

MpvError::MpvError(const QString& text)
    : std::runtime_error(text.toStdString())
{
}

// --- MpvCompletion ---------------------------------------------------------

std::shared_ptr<MpvCompletion> MpvCompletion::create()
{
    return std::make_shared<MpvCompletion>();
}

std::shared_ptr<MpvCompletion> MpvCompletion::completed()
{
    auto completion = create();
    completion->complete();
    return completion;
}

// --- MpvPlayer -------------------------------------------------------------

QFuture<void> MpvPlayer::loadLibrary()
{
    return MpvLibrary::load();
}

std::shared_ptr<MpvPlayer> MpvPlayer::create()
{
    ensureVideoPlayback();
    // libmpv refuses to start when numbers are not read in the C locale; the
    // toolkit may have set the user's locale after start-up.
    std::setlocale(LC_NUMERIC, "C");
    if (!MpvLibrary::api())
        throw MpvError(MpvLibrary::failure());
    mpv_handle* mpv = libmpv().create();
    if (!mpv)
        throw MpvError(QStringLiteral("could not create the video player"));
    // Embedded use: the frames go to our renderer, no window of its own, no
    // key bindings, no on-screen display over the picture, nothing read from
    // the user's mpv configuration.
    setStartOption(mpv, "vo", "libmpv");
    setStartOption(mpv, "config", "no");
    setStartOption(mpv, "terminal", "no");
    setStartOption(mpv, "input-default-bindings", "no");
    setStartOption(mpv, "osd-level", "0");
    setStartOption(mpv, "idle", "yes");
    const int error = libmpv().initialize(mpv);
    if (error < 0) {
        libmpv().terminate_destroy(mpv);
        throw MpvError(errorText(error));
    }
    libmpv().request_log_messages(mpv, "warn");
    return std::shared_ptr<MpvPlayer>(new MpvPlayer(mpv));
}

MpvPlayer::MpvPlayer(mpv_handle* mpv)
    : _mpv(mpv)
    , _serial(++g_created)
{
    _trace(QStringLiteral("create %1").arg(_serial));
    // Called on any of libmpv's threads: only post to the GUI thread. The
    // callback is removed before the handle goes away, and posted calls to
    // a deleted player are dropped by Qt.
    libmpv().set_wakeup_callback(
        _mpv,
        [](void* context) {
            auto* player = static_cast<MpvPlayer*>(context);
            QMetaObject::invokeMethod(player, [player] { player->_drainEvents(); }, Qt::QueuedConnection);
        },
        this);
}

MpvPlayer::~MpvPlayer()
{
    // Normally disposed through dispose(); a player dropped without it is
    // released here, on the spot.
    if (_mpv) {
        libmpv().set_wakeup_callback(_mpv, nullptr, nullptr);
        if (_gl && !_gl->close()) {
            // The render thread still holds a render context of this core:
            // leaving the core in memory is better than pulling it away.
            _gl->onFrame = {};
            qCWarning(lcMpv).noquote() << QStringLiteral("[mpv] #%1: OpenGL output still in use; player left in memory")
                                              .arg(_serial);
            _failPending(QStringLiteral("player released"));
            return;
        }
        if (_render) {
            libmpv().render_context_set_update_callback(_render, nullptr, nullptr);
            libmpv().render_context_free(_render);
        }
        libmpv().terminate_destroy(_mpv);
        ++g_released;
    }
    _failPending(QStringLiteral("player released"));
}

void MpvPlayer::createVideoOutput()
{
    if (!_mpv)
        throw MpvError(QStringLiteral("player released"));
    if (_render)
        return;
    // Hardware decoding where libmpv deems it safe (it copies the frames back
    // for the software renderer).
    setOption(_mpv, "hwdec", "auto-safe");
    // The picture goes to RGB through libswscale, never zimg: zimg maps a
    // BT.601 picture (what SD cameras send, and what libmpv assumes for an
    // SD picture that does not say) onto BT.709 primaries, so pure red comes
    // out orange, where the OpenGL renderer shows the colours as they are.
    // libswscale converts the matrix only.
    setOption(_mpv, "sws-allow-zimg", "no");
    // The fast bilinear settings of libmpv's own "sw-fast" profile for
    // libswscale: the frame is scaled to the box for every picture, and
    // this is several times quicker than the default lanczos at the same
    // colours.
    setOption(_mpv, "sws-scaler", "bilinear");
    setOption(_mpv, "sws-fast", "yes");
    char apiType[] = MPV_RENDER_API_TYPE_SW;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, apiType},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    const int error = libmpv().render_context_create(&_render, _mpv, params);
    if (error < 0) {
        _render = nullptr;
        throw MpvError(errorText(error));
    }
    libmpv().render_context_set_update_callback(
        _render,
        [](void* context) {
            auto* player = static_cast<MpvPlayer*>(context);
            QMetaObject::invokeMethod(player, [player] { player->_renderFrame(); }, Qt::QueuedConnection);
        },
        this);
}

std::shared_ptr<MpvGlOutput> MpvPlayer::createGlVideoOutput()
{
    if (!_mpv)
        throw MpvError(QStringLiteral("player released"));
    if (_render)
        throw MpvError(QStringLiteral("the player already has a software video output"));
    if (_gl)
        return _gl;
    // Decoding in hardware where libmpv deems it safe; the picture stays on
    // the GPU when the decoder and the renderer share it.
    setOption(_mpv, "hwdec", "auto-safe");
    _gl = std::make_shared<MpvGlOutput>(_mpv, _serial);
    _gl->onFrame = [guard = QPointer<MpvPlayer>(this)] {
        MpvPlayer* const player = guard.data();
        if (player == nullptr)
            return;
        ++player->_framesRendered;
        emit player->frameReady();
    };
    return _gl;
}

std::shared_ptr<MpvCompletion> MpvPlayer::_request(std::uint64_t id)
{
    auto completion = MpvCompletion::create();
    _requests.emplace_back(id, completion);
    return completion;
}

QCoro::Task<> MpvPlayer::setProperty(QString name, QString value)
{
    if (!_mpv)
        throw MpvError(QStringLiteral("player released"));
    _trace(QStringLiteral("set %1 %2=%3").arg(_serial).arg(name, value));
    const QByteArray nameBytes = name.toUtf8();
    const QByteArray valueBytes = value.toUtf8();
    const char* text = valueBytes.constData();
    const std::uint64_t id = _nextRequest++;
    // libmpv copies the value before returning.
    const int error = libmpv().set_property_async(_mpv, id, nameBytes.constData(), MPV_FORMAT_STRING, &text);
    if (error < 0)
        throw MpvError(errorText(error));
    const std::shared_ptr<MpvCompletion> reply = _request(id);
    const std::optional<QString> failure = co_await reply;
    if (failure)
        throw MpvError(*failure);
}

QCoro::Task<> MpvPlayer::open(QString address)
{
    if (!_mpv)
        throw MpvError(QStringLiteral("player released"));
    _trace(QStringLiteral("open %1 %2").arg(_serial).arg(address));
    if (_gl && !_gl->ready()->isDone()) {
        // libmpv settles on its video output when the file loads: the render
        // context must exist by then. A window that does not render in time
        // fails the open rather than leaving it pending.
        const std::shared_ptr<MpvCompletion> ready = _gl->ready();
        QTimer::singleShot(kGlReadyTimeoutMs, qApp,
                           [ready] { ready->fail(QStringLiteral("the video output did not start")); });
        _gl->requestRender();
        const std::optional<QString> failure = co_await ready;
        if (failure)
            throw MpvError(*failure);
        if (!_mpv)
            throw MpvError(QStringLiteral("player released"));
    }
    const QByteArray addressBytes = address.toUtf8();
    const char* command[] = {"loadfile", addressBytes.constData(), nullptr};
    const std::uint64_t id = _nextRequest++;
    _opening = MpvCompletion::create();
    auto opening = _opening;
    const int error = libmpv().command_async(_mpv, id, command);
    if (error < 0)
        throw MpvError(errorText(error));
    // The command reply only says the load was queued; the outcome comes as
    // "file loaded" or "end file" later.
    const std::shared_ptr<MpvCompletion> reply = _request(id);
    const std::optional<QString> queued = co_await reply;
    if (queued)
        throw MpvError(*queued);
    const std::optional<QString> loaded = co_await opening;
    if (loaded)
        throw MpvError(*loaded);
}

QCoro::Task<> MpvPlayer::stop()
{
    if (!_mpv)
        throw MpvError(QStringLiteral("player released"));
    _trace(QStringLiteral("stop %1").arg(_serial));
    const char* command[] = {"stop", nullptr};
    const std::uint64_t id = _nextRequest++;
    const int error = libmpv().command_async(_mpv, id, command);
    if (error < 0)
        throw MpvError(errorText(error));
    const std::shared_ptr<MpvCompletion> reply = _request(id);
    const std::optional<QString> failure = co_await reply;
    if (failure)
        throw MpvError(*failure);
}

QCoro::Task<> MpvPlayer::dispose()
{
    if (!_mpv)
        co_return;
    // From here on nothing on the GUI thread touches the handles: the
    // callbacks are gone (libmpv guarantees none is running once these
    // return) and the posted calls find the handles cleared.
    mpv_handle* mpv = std::exchange(_mpv, nullptr);
    mpv_render_context* render = std::exchange(_render, nullptr);
    const std::shared_ptr<MpvGlOutput> gl = std::exchange(_gl, nullptr);
    libmpv().set_wakeup_callback(mpv, nullptr, nullptr);
    if (render)
        libmpv().render_context_set_update_callback(render, nullptr, nullptr);
    _failPending(QStringLiteral("player released"));
    const int serial = _serial;
    if (gl) {
        gl->onFrame = {};
        if (!gl->close()) {
            // The render thread frees the OpenGL render context at its next
            // render, or when the item goes; a window that never renders
            // again must not hold up the disposals queued behind this one.
            const std::shared_ptr<MpvCompletion> settled = MpvCompletion::create();
            QTimer::singleShot(kGlFreeTimeoutMs, qApp, [settled] { settled->fail(QStringLiteral("timeout")); });
            auto relay = relayCompletion(gl->freed(), settled);
            gl->requestRender();
            co_await settled;
            if (gl->hasRenderContext()) {
                // The core goes once the window frees the context (at the
                // latest when the window itself goes).
                qCWarning(lcMpv).noquote()
                    << QStringLiteral("[mpv] #%1: OpenGL output not freed in time; released later").arg(serial);
                auto later = _releaseWhenFreed(gl, mpv, serial);
                co_return;
            }
        }
    }
    auto release = _releaseCore(mpv, render, serial);
    co_await std::move(release);
}

QCoro::Task<> MpvPlayer::_releaseWhenFreed(std::shared_ptr<MpvGlOutput> gl, mpv_handle* mpv, int serial)
{
    co_await gl->freed();
    if (gl->hasRenderContext()) {
        // Freeing failed for want of a GL context: the core must stay.
        qCWarning(lcMpv).noquote() << QStringLiteral("[mpv] #%1: player left in memory").arg(serial);
        co_return;
    }
    auto release = _releaseCore(mpv, nullptr, serial);
    co_await std::move(release);
}

QCoro::Task<> MpvPlayer::_releaseCore(mpv_handle* mpv, mpv_render_context* render, int serial)
{
    // The output goes first: libmpv's core must still exist when its render
    // context is freed.
    auto release = QtConcurrent::run([mpv, render] {
        if (render)
            libmpv().render_context_free(render);
        libmpv().terminate_destroy(mpv);
    });
    co_await std::move(release);
    ++g_released;
    _trace(QStringLiteral("released %1").arg(serial));
}

std::optional<QString> MpvPlayer::propertyText(const QString& name) const
{
    if (!_mpv)
        return std::nullopt;
    char* text = libmpv().get_property_string(_mpv, name.toUtf8().constData());
    if (!text)
        return std::nullopt;
    QString value = QString::fromUtf8(text);
    libmpv().free(text);
    return value;
}

void MpvPlayer::setRenderSize(QSize size)
{
    size = size.boundedTo(QSize(kMaxRenderSide, kMaxRenderSide)).expandedTo(QSize(1, 1));
    if (size == _renderSize)
        return;
    _renderSize = size;
    // Draw the current picture again at the new size.
    if (_render && _framesRendered > 0)
        _renderFrame();
}

void MpvPlayer::_drainEvents()
{
    // Each wakeup may stand for any number of events; read until empty.
    while (_mpv) {
        const mpv_event* event = libmpv().wait_event(_mpv, 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            break;
        _handleEvent(*event);
    }
}

void MpvPlayer::_handleEvent(const mpv_event& event)
{
    switch (event.event_id) {
    case MPV_EVENT_SET_PROPERTY_REPLY:
    case MPV_EVENT_COMMAND_REPLY:
        for (auto it = _requests.begin(); it != _requests.end(); ++it) {
            if (it->first != event.reply_userdata)
                continue;
            const std::shared_ptr<MpvCompletion> completion = std::move(it->second);
            _requests.erase(it);
            if (event.error < 0)
                completion->fail(errorText(event.error));
            else
                completion->complete();
            break;
        }
        break;
    case MPV_EVENT_FILE_LOADED:
        if (_opening)
            std::exchange(_opening, nullptr)->complete();
        break;
    case MPV_EVENT_END_FILE:
        if (_opening) {
            const auto* end = static_cast<const mpv_event_end_file*>(event.data);
            QString reason = QStringLiteral("playback ended");
            if (end && end->reason == MPV_END_FILE_REASON_ERROR)
                reason = errorText(end->error);
            else if (end && end->reason == MPV_END_FILE_REASON_STOP)
                reason = QStringLiteral("stopped");
            std::exchange(_opening, nullptr)->fail(reason);
        }
        break;
    case MPV_EVENT_SHUTDOWN:
        _failPending(QStringLiteral("player shut down"));
        break;
    case MPV_EVENT_LOG_MESSAGE: {
        const auto* message = static_cast<const mpv_event_log_message*>(event.data);
        if (message)
            qCWarning(lcMpv).noquote() << QStringLiteral("[mpv] #%1 %2: %3")
                                              .arg(_serial)
                                              .arg(QString::fromUtf8(message->prefix),
                                                   QString::fromUtf8(message->text).trimmed());
        break;
    }
    default:
        break;
    }
}

void MpvPlayer::_renderFrame()
{
    if (!_render)
        return;
    // Always ask: libmpv's video thread may wait until the update is taken.
    const std::uint64_t flags = libmpv().render_context_update(_render);
    const bool newFrame = (flags & MPV_RENDER_UPDATE_FRAME) != 0;
    // Without a new picture, draw only to bring the last one to a new size.
    if (!newFrame && (_framesRendered == 0 || _frame.size() == _renderSize))
        return;
    if (_frame.size() != _renderSize)
        _frame = QImage(_renderSize, QImage::Format_RGB32);
    if (_frame.isNull())
        return;
    int size[2] = {_frame.width(), _frame.height()};
    // Blue, green, red, then a byte libmpv leaves undefined: in memory that is
    // Qt's 0xffRRGGBB once the top byte is made opaque.
    char format[] = "bgr0";
    size_t stride = static_cast<size_t>(_frame.bytesPerLine());
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, size},
        {MPV_RENDER_PARAM_SW_FORMAT, format},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride},
        {MPV_RENDER_PARAM_SW_POINTER, _frame.bits()},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (libmpv().render_context_render(_render, params) < 0)
        return;
    for (int y = 0; y < _frame.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(_frame.scanLine(y));
        for (int x = 0; x < _frame.width(); ++x)
            line[x] |= 0xff000000u;
    }
    if (newFrame)
        ++_framesRendered;
    emit frameReady();
}

void MpvPlayer::_failPending(const QString& error)
{
    for (auto& request : std::exchange(_requests, {}))
        request.second->fail(error);
    if (_opening)
        std::exchange(_opening, nullptr)->fail(error);
}

int MpvPlayer::created()
{
    return g_created;
}

int MpvPlayer::released()
{
    return g_released;
}

void MpvPlayer::setTrace(Trace trace)
{
    g_trace = std::move(trace);
}

void MpvPlayer::_trace(const QString& line)
{
    if (g_trace)
        g_trace(line);
}
