#pragma once
// The small sign in the top right corner of the running screen that says
// the controller link is down ("Controller offline — reconnecting"), so a
// person at the panel knows why buttons do nothing. It shows once the link
// has not been open for kOfflineAfter (counted from the screen's start or
// from the moment the link stopped being open), and goes the moment the
// link opens. It never takes a touch or a click: whatever lies under it
// gets them. Preferences: "controllerLink/offlineBadge" ("false" or "0"
// turns it off) and "controllerLink/offlineBadgeAfterMs" (100 to 3,600,000;
// otherwise 10 s).

#include <chrono>

#include <QPointer>
#include <QQuickPaintedItem>
#include <QTimer>

class QSettings;
class VedeWebSocket;

class ControllerOfflineBadge : public QQuickPaintedItem {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kOfflineAfter{10000};
    static constexpr const char* enabledKey = "controllerLink/offlineBadge";
    static constexpr const char* afterKey = "controllerLink/offlineBadgeAfterMs";
    // How long the link must be down before the sign shows; none when the
    // preferences turn it off.
    static std::optional<std::chrono::milliseconds> delayFromSettings(const QSettings& settings);

    // Watches `link`; placed in the top right corner of `parent`.
    ControllerOfflineBadge(VedeWebSocket& link, std::chrono::milliseconds after, QQuickItem* parent);

    void paint(QPainter* painter) override;
    // Whether the sign is up (also while its window is hidden).
    bool isShown() const { return _shown; }

private:
    void _onOpenChanged(bool open);
    void _setShown(bool shown);
    void _place();

    QPointer<VedeWebSocket> _link;
    QTimer _countdown;
    QString _text;
    bool _shown = false;
};
