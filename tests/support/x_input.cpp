#include "support/x_input.h"

#include <cstdio>
#include <optional>
#include <vector>

#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>

#include "support/x_server.h"

namespace {

constexpr int kTimeoutMs = 20000;
// How long a window may take to draw a frame on a busy machine.
constexpr int kFrameMs = 5000;

// Moves the pointer onto `point` of the window. It first moves off the
// spot, so the window always sees it arrive (the X server starts with the
// pointer in the middle).
bool arriveAt(QQuickWindow* window, QPointF point)
{
    const QPoint global = window->mapToGlobal(point.toPoint());
    return XInput::xdotool({"mousemove", "--sync", QString::number(global.x() + 7), QString::number(global.y() + 5)})
        && XInput::xdotool({"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())});
}

// Where `item`'s middle shows on the window, once the window has drawn it.
// An item that was just made may not be placed yet: its column puts it in
// its row before the next frame, so one frame is drawn first (else a click
// goes to whatever is there before).
std::optional<QPointF> drawnMiddle(QQuickItem* item)
{
    if (!item || !item->window())
        return std::nullopt;
    const QPointer<QQuickItem> target(item);
    QSignalSpy drawn(item->window(), &QQuickWindow::frameSwapped);
    item->window()->update();
    drawn.wait(kFrameMs);
    if (!target)
        return std::nullopt;
    return target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
}

} // namespace

bool XInput::showOnOwnServer(XServer& server, const QStringList& tools, QSize size, int dpi)
{
    for (const QString& tool : tools) {
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            std::fprintf(stderr, "%s is not installed (scripts/packages.txt)\n", qPrintable(tool));
            return false;
        }
    }
    if (!server.start(size, kTimeoutMs, dpi)) {
        std::fprintf(stderr, "Xvfb did not start: %s\n", server.errors().constData());
        return false;
    }
    qputenv("DISPLAY", server.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_QUICK_BACKEND", "software");
    return true;
}

bool XInput::xdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    // A tool that could not start, crashed, ran past 20 s or returned non-zero all count as
    // failure. Long texts use up that time: 300 characters at 60 ms take about 18 s.
    return tool.waitForFinished(kTimeoutMs) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

bool XInput::clickAt(QQuickWindow* window, QPointF point)
{
    return arriveAt(window, point) && xdotool({"click", "1"});
}

bool XInput::clickOn(QQuickItem* item)
{
    QQuickWindow* window = item ? item->window() : nullptr;
    const std::optional<QPointF> middle = drawnMiddle(item);
    return middle && clickAt(window, *middle);
}

bool XInput::pressOn(QQuickItem* item)
{
    QQuickWindow* window = item ? item->window() : nullptr;
    const std::optional<QPointF> middle = drawnMiddle(item);
    return middle && arriveAt(window, *middle) && xdotool({"mousedown", "1"});
}

bool XInput::release() { return xdotool({"mouseup", "1"}); }

bool XInput::type(const QString& text, int delayMs)
{
    return xdotool({"type", "--delay", QString::number(delayMs), text});
}

QQuickItem* XInput::findVisible(QQuickWindow* window, const std::function<bool(QQuickItem*)>& matches)
{
    // The search goes depth first from a stack, so the last child of an item is looked at before
    // its earlier siblings.
    std::vector<QQuickItem*> pending{window->contentItem()};
    while (!pending.empty()) {
        QQuickItem* item = pending.back();
        pending.pop_back();
        // Skipping a hidden item skips its whole subtree too.
        if (!item->isVisible())
            continue;
        if (matches(item))
            return item;
        const QList<QQuickItem*> children = item->childItems();
        pending.insert(pending.end(), children.begin(), children.end());
    }
    return nullptr;
}

QQuickItem* XInput::visibleItem(QQuickWindow* window, const QString& name)
{
    return findVisible(window, [&name](QQuickItem* item) { return item->objectName() == name; });
}

bool XInput::popupOpen(QQuickWindow* window, const QString& name)
{
    // Popups are objects, not visual items, hence the search by object name. An object without an
    // "opened" property reads as false, and one open match is enough.
    for (QObject* popup : window->findChildren<QObject*>(name)) {
        if (popup->property("opened").toBool())
            return true;
    }
    return false;
}
