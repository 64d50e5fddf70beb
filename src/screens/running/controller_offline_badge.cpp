/*
 * Turns the link's open state into a delayed sign. The constructor sizes and places the item, then
 * passes the link's present state to the same handler that later changes reach; a closed link
 * starts a single-shot countdown whose timeout shows the pill, an open one stops it and hides the
 * pill. The paddings, dot and font serve both the size fixed at construction and the painting, so
 * both must change together.
 */
#include "screens/running/controller_offline_badge.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QSettings>

#include "services/controller/vede_websocket.h"
#include "services/shell/i18n.h"

namespace {

// Small and calm: a dark grey pill with an amber dot, out of the way of
// the project's own controls as far as a corner allows.
constexpr qreal kMargin = 12;
constexpr qreal kPadding = 10;
constexpr qreal kDot = 10;
constexpr int kFontPixels = 16;
const QColor kBackground(32, 32, 32, 220);
const QColor kDotColour(242, 169, 0);
const QColor kTextColour(240, 240, 240);

QFont badgeFont()
{
    QFont font;
    font.setPixelSize(kFontPixels);
    return font;
}

} // namespace

std::optional<std::chrono::milliseconds> ControllerOfflineBadge::delayFromSettings(const QSettings& settings)
{
    // A missing key reads as empty text, which leaves the badge on.
    const QString enabled = settings.value(QLatin1String(enabledKey)).toString().trimmed().toLower();
    if (enabled == QLatin1String("false") || enabled == QLatin1String("0"))
        return std::nullopt;
    bool ok = false;
    const qint64 ms = settings.value(QLatin1String(afterKey)).toString().trimmed().toLongLong(&ok);
    // Text that is no whole number leaves ok false; that, 50 or 4000000 all end in the default
    // below.
    if (ok && ms >= 100 && ms <= 3600000)
        return std::chrono::milliseconds(ms);
    return kOfflineAfter;
}

ControllerOfflineBadge::ControllerOfflineBadge(VedeWebSocket& link, std::chrono::milliseconds after, QQuickItem* parent)
    : QQuickPaintedItem(parent), _link(&link), _text(I18n::tr(QStringLiteral("player.controller_offline")))
{
    // Never a target of input: touches and clicks go to what lies under it.
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptTouchEvents(false);
    setAcceptHoverEvents(false);
    setEnabled(false);
    setZ(1e6);
    setVisible(false);
    const QFontMetricsF metrics(badgeFont());
    // Three paddings across: before the dot, between dot and text, after the text. A text 200 wide
    // gives 30 + 10 + 200 = 240.
    setSize(QSizeF(kPadding * 3 + kDot + metrics.horizontalAdvance(_text), kPadding * 2 + metrics.height()));
    if (parent) {
        connect(parent, &QQuickItem::widthChanged, this, &ControllerOfflineBadge::_place);
        connect(parent, &QQuickItem::heightChanged, this, &ControllerOfflineBadge::_place);
    }
    _place();

    _countdown.setSingleShot(true);
    _countdown.setInterval(after);
    connect(&_countdown, &QTimer::timeout, this, [this] { _setShown(true); });
    connect(&link, &VedeWebSocket::openChanged, this, &ControllerOfflineBadge::_onOpenChanged);
    // A link that is already closed may send no signal, so its present state starts the countdown
    // here.
    _onOpenChanged(link.isOpen());
}

void ControllerOfflineBadge::_onOpenChanged(bool open)
{
    if (open) {
        _countdown.stop();
        _setShown(false);
    } else if (!_shown && !_countdown.isActive()) {
        // Started only when idle: repeated closed signals during failing reconnects would
        // otherwise keep postponing the sign.
        _countdown.start();
    }
}

void ControllerOfflineBadge::_setShown(bool shown)
{
    _shown = shown;
    setVisible(shown);
}

void ControllerOfflineBadge::_place()
{
    // A parent 800 wide puts a 240 wide badge at 800 - 240 - 12 = 548; a parent too narrow pins it
    // to 0.
    if (QQuickItem* parent = parentItem())
        setPosition(QPointF(std::max<qreal>(0, parent->width() - width() - kMargin), kMargin));
}

void ControllerOfflineBadge::paint(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath pill;
    pill.addRoundedRect(QRectF(0, 0, width(), height()), height() / 2, height() / 2);
    painter->fillPath(pill, kBackground);
    painter->setPen(Qt::NoPen);
    painter->setBrush(kDotColour);
    painter->drawEllipse(QRectF(kPadding, (height() - kDot) / 2, kDot, kDot));
    painter->setPen(kTextColour);
    painter->setFont(badgeFont());
    painter->drawText(QRectF(kPadding * 2 + kDot, 0, width() - kPadding * 3 - kDot, height()),
                      Qt::AlignVCenter | Qt::AlignLeft, _text);
}
