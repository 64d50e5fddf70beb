/*
 * Works out one scale factor for the interface from three inputs in turn: a stored preference, the
 * screen's density, or 1 when neither is usable. The static functions take all they need as
 * arguments and keep no state. The default constructor gathers the screen's data and the setting,
 * runs them through compute() and logs which source won. The factor stays fixed afterwards; only
 * the keyboard height changes and is signalled.
 */
#include "widgets/ui_scale.h"

#include <algorithm>
#include <cmath>

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

#include "common/log.h"
#include "platform/screen_millimetres.h"

namespace {

constexpr qreal kPlaceholderPxPerMm = 96 / 25.4;

std::optional<qreal> density(QSizeF pixels, QSizeF millimetres)
{
    const auto sane = [](qreal value) {
        return std::isfinite(value) && value >= UiScale::kMinPxPerMm && value <= UiScale::kMaxPxPerMm;
    };
    // Written as a negated "all positive" test so that NaN fails it too, as does a default QSizeF,
    // whose sides are -1. The divisions below rely on it.
    if (!(millimetres.width() > 0 && millimetres.height() > 0 && pixels.width() > 0 && pixels.height() > 0))
        return std::nullopt;
    const qreal across = pixels.width() / millimetres.width();
    const qreal down = pixels.height() / millimetres.height();
    // Both directions agree on a real screen (square pixels).
    if (!sane(across) || !sane(down) || std::max(across, down) / std::min(across, down) >= 1.5)
        return std::nullopt;
    // At 96 dpi, 1920x1080 px comes to 508 x 285.75 mm, so a reported 508 x 286 counts as made up
    // and is refused.
    const qreal value = (across + down) / 2;
    // Made up from 96 dpi, to the millimetre.
    const bool placeholder = std::abs(pixels.width() / kPlaceholderPxPerMm - millimetres.width()) <= 1
                             && std::abs(pixels.height() / kPlaceholderPxPerMm - millimetres.height()) <= 1;
    if (placeholder)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<qreal> UiScale::pixelsPerMm(const Screen& screen)
{
    if (const std::optional<qreal> output = density(screen.pixels, screen.millimetres))
        return output;
    if (const std::optional<qreal> whole = density(screen.pixels, screen.windowSystemMillimetres))
        return whole;
    // An unset dpi of 0 gives density 0, which the range check turns down.
    const qreal fromDpi = screen.logicalDpi / 25.4;
    if (std::isfinite(fromDpi) && fromDpi >= kMinPxPerMm && fromDpi <= kMaxPxPerMm)
        return fromDpi;
    return std::nullopt;
}

std::optional<qreal> UiScale::preferred(const QString& preference)
{
    bool number = false;
    const qreal value = preference.trimmed().toDouble(&number);
    if (number && std::isfinite(value) && value >= kMin && value <= kMax)
        return value;
    return std::nullopt;
}

qreal UiScale::compute(const Screen& screen, const QString& preference)
{
    if (const std::optional<qreal> value = preferred(preference))
        return *value;
    const std::optional<qreal> density = pixelsPerMm(screen);
    if (!density)
        return 1;
    // Text needs the larger ratio (2.5/13 = 0.192 against 9/48 = 0.188), so it decides. At 8 px/mm
    // the result is about 1.54; on an 800x480 screen the short side then caps it at 480/400 = 1.2.
    const qreal needed = std::max(kTouchMm / kTouchPx, kTextMm / kSmallTextPx) * *density;
    qreal scale = std::max<qreal>(1, needed);
    const qreal shortSide = std::min(screen.pixels.width(), screen.pixels.height());
    if (shortSide > 0)
        scale = std::min(scale, std::max<qreal>(1, shortSide / kShortSidePx));
    return std::clamp(scale, kMin, kMax);
}

UiScale::UiScale(qreal scale, QObject* parent)
    : QObject(parent), _scale(scale)
{
}

UiScale::UiScale(QObject* parent)
    : QObject(parent)
{
    Screen screen;
    if (const QScreen* primary = QGuiApplication::primaryScreen()) {
        screen.pixels = primary->size();
        screen.millimetres = primary->physicalSize();
        screen.logicalDpi = primary->logicalDotsPerInch();
        // The window system's size is of its first screen: only for the
        // screen that spans it.
        if (const std::optional<ScreenMillimetres::Size> whole = ScreenMillimetres::windowSystem();
            whole && QGuiApplication::screens().size() == 1)
            screen.windowSystemMillimetres = QSizeF(whole->width, whole->height);
    }
    const QString preference = QSettings().value(QLatin1String(settingsKey)).toString();
    _scale = compute(screen, preference);
    // Needed only for the log: without a density or a preference, compute() has returned 1.
    const std::optional<qreal> density = pixelsPerMm(screen);
    if (preferred(preference))
        qCInfo(lcShell).noquote().nospace() << "[kro-e] interface scale " << _scale << " (preference ui_scale)";
    else if (density)
        qCInfo(lcShell).noquote().nospace() << "[kro-e] interface scale " << QString::number(_scale, 'f', 2) << " (screen "
                                            << screen.pixels.width() << "x" << screen.pixels.height() << " px, "
                                            << QString::number(*density, 'f', 2) << " px/mm)";
    else
        qCInfo(lcShell).noquote() << "[kro-e] interface scale 1 (the screen's size is unknown)";
    if (!preference.trimmed().isEmpty() && !preferred(preference))
        qCWarning(lcShell).noquote().nospace() << "[kro-e] ui_scale ignored: not a number from " << kMin << " to " << kMax;
}

void UiScale::setKeyboardHeight(qreal height)
{
    // NaN becomes 0 here; it never equals itself, so the comparison below would let every such
    // call signal a change.
    height = std::isfinite(height) ? std::max<qreal>(0, height) : 0;
    if (height == _keyboardHeight)
        return;
    _keyboardHeight = height;
    emit keyboardHeightChanged();
}

UiScale& UiScale::instance()
{
    // The first call must come after the application object exists, since the constructor reads
    // its primary screen and qApp becomes the owner.
    static UiScale* scale = new UiScale(qApp);
    return *scale;
}
