#include "emulator/canvas/stream_widget.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QRegularExpression>
#include <QTextLayout>

#include <QCoroFuture>

#include "common/log.h"
#include "emulator/canvas/element_painter.h"
#include "emulator/video/mpv_gl_video.h"
#include "emulator/video/mpv_playback.h"

namespace {

int g_disposalsRequested = 0;
int g_disposalsDone = 0;

// The completion of the most recently requested player disposal; each new
// disposal waits for it before it starts.
std::shared_ptr<MpvCompletion>& latestDisposal()
{
    static std::shared_ptr<MpvCompletion> latest = MpvCompletion::completed();
    return latest;
}

constexpr double kErrorFontSize = 11;
constexpr int kErrorMaxLines = 4;
constexpr double kIndicatorSize = 24;
constexpr double kIndicatorLineWidth = 2;
const QColor kIndicatorColor(0x21, 0x96, 0xF3);

// The address as the player opens it: a URL scheme is case-insensitive, but
// the demuxers only know theirs in lower case ("RTSP://cam" would fail with
// "Protocol not found"), so the scheme is lower-cased; the rest is kept.
QString openableAddress(const QString& address)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    const QRegularExpressionMatch match = scheme.match(address);
    if (!match.hasMatch())
        return address;
    return match.captured(0).toLower() + address.mid(match.capturedLength(0));
}

} // namespace

EmulatorStreamView::EmulatorStreamView(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    _spinTimer.setInterval(33);
    connect(&_spinTimer, &QTimer::timeout, this, [this] { QQuickPaintedItem::update(); });
    _spinClock.start();
    connect(this, &QQuickItem::widthChanged, this, &EmulatorStreamView::_updateRenderSize);
    connect(this, &QQuickItem::heightChanged, this, &EmulatorStreamView::_updateRenderSize);
}

EmulatorStreamView::~EmulatorStreamView()
{
    *_alive = false;
    _disposed = true;
    ++_generation;
    _releaseWithoutWaiting();
}

void EmulatorStreamView::update(const QString& address, const ElementStyle& style, bool enabled)
{
    const QString trimmed = address.trimmed();
    _style = style;
    // The view covers its element's box.
    if (parentItem())
        setSize(parentItem()->size());
    if (!_created) {
        _created = true;
        _address = trimmed;
        _enabled = enabled;
        _rebuild();
        auto open = _openIfNeeded();
        return;
    }
    const bool wasEnabled = _enabled;
    const bool addressChanged = trimmed != _address;
    _address = trimmed;
    _enabled = enabled;
    if (!enabled && wasEnabled) {
        // Also when the open is still under way, so that it gives up rather
        // than start a player for a disabled element.
        ++_generation;
        _releaseWithoutWaiting();
    } else if (enabled && !wasEnabled) {
        auto open = _openIfNeeded();
    } else if (addressChanged) {
        auto restart = _restart();
    }
    _rebuild();
}

quint64 EmulatorStreamView::framesShown() const
{
    return _framesShown;
}

int EmulatorStreamView::disposalsRequested()
{
    return g_disposalsRequested;
}

int EmulatorStreamView::disposalsDone()
{
    return g_disposalsDone;
}

QCoro::Task<> EmulatorStreamView::_openIfNeeded()
{
    if (_disposed || _address.isEmpty() || !_enabled)
        co_return;
    const int generation = ++_generation;
    const std::shared_ptr<bool> alive = _alive;
    const auto current = [this, alive, generation] { return *alive && !_disposed && _generation == generation; };

    auto release = _disposePlayer();
    co_await std::move(release);
    if (!current())
        co_return;
    _errorText.reset();
    _rebuild();
    // The first stream brings libmpv in, read from disk on a worker.
    co_await MpvPlayer::loadLibrary();
    if (!current())
        co_return;

    const QString address = _address;
    std::shared_ptr<MpvPlayer> player;
    std::optional<QString> failure;
    try {
        player = MpvPlayer::create();
        if (_usesOpenGL())
            _glVideoItem()->setOutput(player->createGlVideoOutput());
        else
            player->createVideoOutput();
        auto options = _applyStreamOptions(player, address);
        co_await std::move(options);
        auto open = player->open(openableAddress(address));
        co_await std::move(open);
    } catch (const MpvError& error) {
        failure = error.text();
    }

    if (!failure && current()) {
        _player = std::move(player);
        _hasVideoOutput = true;
        connect(_player.get(), &MpvPlayer::frameReady, this, [this] {
            ++_framesShown;
            QQuickPaintedItem::update();
        });
        _updateRenderSize();
        _rebuild();
        co_return;
    }
    // Superseded, or failed: the player this open made is nobody else's.
    if (player) {
        auto dispose = _disposeNativePlayer(std::move(player));
    }
    if (failure && current()) {
        qCInfo(lcStream).noquote() << QStringLiteral("[stream] %1: %2").arg(address, *failure);
        _errorText = failure;
        _rebuild();
    }
}

QCoro::Task<> EmulatorStreamView::_applyStreamOptions(std::shared_ptr<MpvPlayer> player, QString address)
{
    // Less buffering for less delay; cameras over RTSP get TCP, which
    // survives lossy networks without smeared pictures.
    std::vector<std::pair<QString, QString>> options = {
        {QStringLiteral("profile"), QStringLiteral("low-latency")},
        {QStringLiteral("cache"), QStringLiteral("no")},
        {QStringLiteral("demuxer-readahead-secs"), QStringLiteral("0.5")},
    };
    if (address.toLower().startsWith(QLatin1String("rtsp://"))) {
        options.emplace_back(QStringLiteral("rtsp-transport"), QStringLiteral("tcp"));
        options.emplace_back(QStringLiteral("demuxer-lavf-o"), QStringLiteral("rtsp_transport=tcp"));
    }
    // A refused option leaves the rest unset; the stream is opened anyway.
    try {
        for (const auto& [name, value] : options) {
            auto set = player->setProperty(name, value);
            co_await std::move(set);
        }
    } catch (const MpvError& error) {
        qCInfo(lcStream).noquote() << QStringLiteral("[stream] option not set: %1").arg(error.text());
    }
}

QCoro::Task<> EmulatorStreamView::_restart()
{
    ++_generation;
    const std::shared_ptr<bool> alive = _alive;
    auto release = _disposePlayer();
    co_await std::move(release);
    if (!*alive)
        co_return;
    auto open = _openIfNeeded();
    co_await std::move(open);
}

QCoro::Task<> EmulatorStreamView::_disposePlayer()
{
    std::shared_ptr<MpvPlayer> player = std::exchange(_player, nullptr);
    _hasVideoOutput = false;
    if (!player)
        co_return;
    player->disconnect(this);
    auto dispose = _disposeNativePlayer(std::move(player));
    co_await std::move(dispose);
}

QCoro::Task<> EmulatorStreamView::_disposeNativePlayer(std::shared_ptr<MpvPlayer> player)
{
    ++g_disposalsRequested;
    const std::shared_ptr<MpvCompletion> mine = MpvCompletion::create();
    const std::shared_ptr<MpvCompletion> previous = std::exchange(latestDisposal(), mine);
    co_await previous;
    // Failures are of no use here: the player goes either way.
    try {
        auto stop = player->stop();
        co_await std::move(stop);
    } catch (const MpvError&) {
    }
    try {
        auto dispose = player->dispose();
        co_await std::move(dispose);
    } catch (const MpvError&) {
    }
    player.reset();
    ++g_disposalsDone;
    mine->complete();
}

void EmulatorStreamView::_releaseWithoutWaiting()
{
    std::shared_ptr<MpvPlayer> player = std::exchange(_player, nullptr);
    _hasVideoOutput = false;
    if (!player)
        return;
    player->disconnect(this);
    auto dispose = _disposeNativePlayer(std::move(player));
}

bool EmulatorStreamView::_usesOpenGL() const
{
    const QQuickWindow* shownIn = window();
    const QSGRendererInterface* renderer = shownIn ? shownIn->rendererInterface() : nullptr;
    return renderer && renderer->graphicsApi() == QSGRendererInterface::OpenGL;
}

MpvGlVideo* EmulatorStreamView::_glVideoItem()
{
    if (!_glVideo) {
        _glVideo = new MpvGlVideo(this);
        // Rendered (so that libmpv gets its render context while the stream
        // opens) but not seen until the video shows.
        _glVideo->setOpacity(0);
        _updateRenderSize();
    }
    return _glVideo;
}

void EmulatorStreamView::_rebuild()
{
    // On the OpenGL path the video item covers the content while the video
    // shows, cut to the same rounded corners as on the software path.
    if (_glVideo) {
        _updateRenderSize();
        _glVideo->setOpacity(!_address.isEmpty() && !_errorText && _hasVideoOutput ? 1 : 0);
    }
    // The indicator turns only while it is on screen.
    const bool waiting = !_address.isEmpty() && !_errorText && !_hasVideoOutput;
    if (waiting && !_spinTimer.isActive())
        _spinTimer.start();
    else if (!waiting)
        _spinTimer.stop();
    QQuickPaintedItem::update();
}

QRectF EmulatorStreamView::_contentRect() const
{
    // The content sits inside the border, as a decorated box pads its child.
    const double border = _style.borderWidth() > 0 && _style.borderColor() ? _style.borderWidth() : 0;
    const QRectF box(0, 0, width(), height());
    const double inset = std::min({border, box.width() / 2, box.height() / 2});
    return box.adjusted(inset, inset, -inset, -inset);
}

double EmulatorStreamView::_contentRadius() const
{
    // "border-radius" rounds the video as it rounds the box, as far as the
    // content allows.
    const QRectF content = _contentRect();
    const double radius = _style.borderRadius();
    if (!std::isfinite(radius))
        return 0;
    return std::clamp(radius, 0.0, std::max(0.0, std::min(content.width(), content.height()) / 2));
}

void EmulatorStreamView::_updateRenderSize()
{
    if (_glVideo) {
        const QRectF content = _contentRect();
        _glVideo->setPosition(content.topLeft());
        _glVideo->setSize(content.size());
        _glVideo->setCornerRadius(_contentRadius());
    }
    if (!_player)
        return;
    const double ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSizeF size = _contentRect().size() * ratio;
    _player->setRenderSize(QSize(qRound(size.width()), qRound(size.height())));
}

void EmulatorStreamView::paint(QPainter* painter)
{
    const QSizeF box(width(), height());
    if (box.isEmpty())
        return;
    ElementPainter::paintDecoration(*painter, _style.toDecoration(), box);
    if (_address.isEmpty())
        return;
    const QRectF content = _contentRect();
    if (content.isEmpty())
        return;
    painter->save();
    painter->setClipRect(content, Qt::IntersectClip);
    if (_errorText) {
        _paintErrorText(*painter, content);
    } else if (!_hasVideoOutput || !_player) {
        _paintIndicator(*painter, content);
    } else {
        const double radius = _contentRadius();
        QPainterPath rounded;
        rounded.addRoundedRect(content, radius, radius);
        painter->setClipPath(rounded, Qt::IntersectClip);
        // libmpv already fitted the picture into the box with black bars;
        // low filter quality when the painter scales it further.
        painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
        const QImage& frame = _player->frame();
        if (frame.isNull())
            painter->fillRect(content, Qt::black);
        else
            painter->drawImage(content, frame);
    }
    painter->restore();
}

void EmulatorStreamView::_paintErrorText(QPainter& painter, const QRectF& box) const
{
    QFont font;
    font.setPixelSize(static_cast<int>(kErrorFontSize));
    const QString text = *_errorText;
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);

    // Lay out one line more than shown, to know whether the text goes on.
    std::vector<std::pair<int, int>> lines;
    layout.beginLayout();
    while (static_cast<int>(lines.size()) <= kErrorMaxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(box.width());
        lines.emplace_back(line.textStart(), line.textLength());
    }
    layout.endLayout();

    const QFontMetricsF metrics(font);
    std::vector<QString> shown;
    for (int i = 0; i < static_cast<int>(lines.size()) && i < kErrorMaxLines; ++i)
        shown.push_back(text.mid(lines[i].first, lines[i].second).trimmed());
    if (static_cast<int>(lines.size()) > kErrorMaxLines) {
        // The last shown line takes the rest of the text, cut with an ellipsis.
        QString rest = text.mid(lines[kErrorMaxLines - 1].first).simplified();
        // It wrapped, so it is wider than the box and gets the ellipsis.
        shown.back() = metrics.elidedText(rest, Qt::ElideRight, box.width());
    }

    painter.setFont(font);
    painter.setPen(_style.textColor());
    const double lineHeight = metrics.height();
    double y = box.center().y() - lineHeight * static_cast<double>(shown.size()) / 2;
    for (const QString& line : shown) {
        painter.drawText(QRectF(box.left(), y, box.width(), lineHeight), Qt::AlignHCenter | Qt::AlignTop, line);
        y += lineHeight;
    }
}

void EmulatorStreamView::_paintIndicator(QPainter& painter, const QRectF& box) const
{
    // A quarter-to-three-quarter arc that grows and turns, as a material
    // progress circle does.
    const double elapsed = static_cast<double>(_spinClock.elapsed());
    const int start = static_cast<int>(-elapsed * 0.36 * 16) % (360 * 16);
    const double phase = std::fmod(elapsed / 1333.0, 1.0);
    const int span = static_cast<int>((60 + 210 * (phase < 0.5 ? phase * 2 : 2 - phase * 2)) * 16);
    const double half = kIndicatorSize / 2 - kIndicatorLineWidth / 2;
    const QRectF circle(box.center().x() - half, box.center().y() - half, half * 2, half * 2);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(kIndicatorColor, kIndicatorLineWidth);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(circle, start, span);
}
