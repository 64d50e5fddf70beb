#pragma once
// The size of the player's own screens and dialogs (start screen, projects
// and server dialogs, alerts, kiosk dialogs, loading dialog, on-screen
// keyboard): one factor for the whole run, by which the views multiply the
// sizes they are drawn with at 96 dpi. It comes from the screen's physical
// size, so that a finger finds every target (at least 9 mm) and text can be
// read (at least 2.5 mm) on a small dense panel as on a large one; the
// preference "ui_scale" overrides it. Project pages scale by their own rules
// and never use it.
//
// QML sees it as the singleton `Ui`: `Ui.scale`, and the few sizes the views
// share (`Ui.touch`, the smallest side of a touch target; the text sizes).

#include <cmath>
#include <optional>

#include <QObject>
#include <QSizeF>
#include <QString>

class QScreen;

class UiScale : public QObject {
    Q_OBJECT
    Q_PROPERTY(qreal scale READ scale CONSTANT)
    Q_PROPERTY(qreal touch READ touch CONSTANT)
    Q_PROPERTY(qreal fontSmall READ fontSmall CONSTANT)
    Q_PROPERTY(qreal fontBody READ fontBody CONSTANT)
    Q_PROPERTY(qreal fontHeading READ fontHeading CONSTANT)
    Q_PROPERTY(qreal fontTitle READ fontTitle CONSTANT)
    Q_PROPERTY(qreal fontHeadline READ fontHeadline CONSTANT)
    // The height of the window's bottom part that the on-screen keyboard
    // covers (its keys and its bar), 0 while it is hidden: the keyboard
    // sets it, the dialogs keep above it.
    Q_PROPERTY(qreal keyboardHeight READ keyboardHeight WRITE setKeyboardHeight NOTIFY keyboardHeightChanged)

public:
    static constexpr const char* settingsKey = "ui_scale";
    // What a finger and an eye need, and the sizes at scale 1 that must
    // meet them: the smallest touch target and the smallest text.
    static constexpr qreal kTouchMm = 9.0;
    static constexpr qreal kTextMm = 2.5;
    static constexpr qreal kTouchPx = 48.0;
    static constexpr qreal kSmallTextPx = 13.0;
    // A screen whose reported density lies outside this range (pixels per
    // millimetre, about 50 to 600 dpi) reports nonsense.
    static constexpr qreal kMinPxPerMm = 2.0;
    static constexpr qreal kMaxPxPerMm = 24.0;
    // The factor never leaves this range, preference included; the
    // computed one never goes below 1 (the dialogs are drawn for 96 dpi and
    // are large enough there) nor beyond what the screen's short side
    // holds (the dialogs need about 400 of their pixels).
    static constexpr qreal kMin = 0.5;
    static constexpr qreal kMax = 4.0;
    static constexpr qreal kShortSidePx = 400.0;

    // What the screen says of itself, in device-independent pixels: the
    // toolkit's physical size of the output, the window system's own record
    // of the screen's size (empty when it has none) and the logical dpi.
    struct Screen {
        QSizeF pixels;
        QSizeF millimetres;
        qreal logicalDpi = 0;
        QSizeF windowSystemMillimetres;
    };

    // The factor for `screen`: the preference when it is a number in range
    // (`preference` as read, empty when not set), else from the physical
    // size, else from the logical dpi, else 1. A physical size of exactly
    // 96 dpi is what toolkits and servers make up when they know none
    // (Xvfb's output, virtual screens): the next source is asked then.
    static qreal compute(const Screen& screen, const QString& preference);
    // The preference's factor, when it is a number in range.
    static std::optional<qreal> preferred(const QString& preference);
    // The screen's density in device-independent pixels per millimetre,
    // when what it reports makes sense.
    static std::optional<qreal> pixelsPerMm(const Screen& screen);

    // From the primary screen and the stored preference; logs the result.
    explicit UiScale(QObject* parent = nullptr);
    explicit UiScale(qreal scale, QObject* parent = nullptr);

    qreal scale() const { return _scale; }
    // Whole pixels, rounded up: a font's pixel size is a whole number, and
    // the sizes are the least a finger and an eye need.
    qreal touch() const { return up(kTouchPx); }
    qreal fontSmall() const { return up(kSmallTextPx); }
    qreal fontBody() const { return up(15); }
    qreal fontHeading() const { return up(17); }
    qreal fontTitle() const { return up(20); }
    qreal fontHeadline() const { return up(24); }

    qreal keyboardHeight() const { return _keyboardHeight; }
    void setKeyboardHeight(qreal height);

    // The process's factor, the one QML sees (made on first use).
    static UiScale& instance();

signals:
    void keyboardHeightChanged();

private:
    qreal up(qreal size) const { return std::ceil(size * _scale - 1e-9); }

    qreal _scale = 1;
    qreal _keyboardHeight = 0;
};
