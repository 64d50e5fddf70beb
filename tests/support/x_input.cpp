#include "support/x_input.h"

#include <vector>

#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

constexpr int kTimeoutMs = 20000;

} // namespace

bool XInput::xdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(kTimeoutMs) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

bool XInput::clickAt(QQuickWindow* window, QPointF point)
{
    const QPoint global = window->mapToGlobal(point.toPoint());
    // The pointer first moves off the spot, so the window always sees it
    // arrive (the X server starts with the pointer in the middle).
    return xdotool({"mousemove", "--sync", QString::number(global.x() + 7), QString::number(global.y() + 5)})
        && xdotool({"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())})
        && xdotool({"click", "1"});
}

bool XInput::clickOn(QQuickItem* item)
{
    return item && clickAt(item->window(), item->mapToScene(QPointF(item->width() / 2, item->height() / 2)));
}

bool XInput::type(const QString& text, int delayMs)
{
    return xdotool({"type", "--delay", QString::number(delayMs), text});
}

QQuickItem* XInput::visibleItem(QQuickWindow* window, const QString& name)
{
    std::vector<QQuickItem*> pending{window->contentItem()};
    while (!pending.empty()) {
        QQuickItem* item = pending.back();
        pending.pop_back();
        if (!item->isVisible())
            continue;
        if (item->objectName() == name)
            return item;
        const QList<QQuickItem*> children = item->childItems();
        pending.insert(pending.end(), children.begin(), children.end());
    }
    return nullptr;
}
