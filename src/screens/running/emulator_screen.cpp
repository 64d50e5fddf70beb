#include "screens/running/emulator_screen.h"

#include <algorithm>
#include <cmath>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QSettings>
#include <QTouchEvent>

#include "emulator/canvas/emulator_canvas_item.h"
#include "emulator/scene/canvas_scene.h"
#include "screens/running/controller_offline_badge.h"
#include "screens/running/emulator_screen_state.h"
#include "services/controller/vede_websocket.h"
#include "services/project/opened_project.h"

EmulatorScreenState* EmulatorScreen::stateOf(const QPointer<EmulatorScreen>& screen)
{
    EmulatorScreen* alive = screen.data();
    return alive ? alive->_state.get() : nullptr;
}

EmulatorScreen::EmulatorScreen(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
    setFlag(ItemIsFocusScope, true);
    setFiltersChildMouseEvents(true);
    // The black bands take pointers too, so the screensaver hears of them.
    setAcceptedMouseButtons(Qt::AllButtons);
    setAcceptTouchEvents(true);
    _followParent();
    connect(this, &QQuickItem::parentChanged, this, &EmulatorScreen::_followParent);
}

EmulatorScreen::EmulatorScreen(const Json& projectDocument, QString identityKey, QQuickItem* parent)
    : EmulatorScreen(parent)
{
    _begin(projectDocument, std::move(identityKey));
}

void EmulatorScreen::setProject(OpenedProject* project)
{
    if (!project || _state)
        return;
    _project = project;
    _begin(project->document(), project->identityKey());
    // The working copy is made; the shell keeps no second copy.
    project->releaseDocument();
    emit projectChanged();
}

void EmulatorScreen::_begin(const Json& projectDocument, QString identityKey)
{
    QPointer<EmulatorScreen> self(this);
    EmulatorScreenState::Hooks hooks;
    hooks.endOfFrame = [self](std::function<void()> callback) {
        if (EmulatorScreen* screen = self.data())
            screen->_frames.add(std::move(callback));
        else
            callback();
    };
    hooks.rebuildView = [self] {
        if (EmulatorScreen* screen = self.data())
            if (EmulatorCanvas* canvas = screen->_canvas.data())
                canvas->scheduleRebuild();
    };
    auto switchProject = [self] {
        if (EmulatorScreen* screen = self.data())
            emit screen->switchProjectRequested();
    };
    _state = std::make_unique<EmulatorScreenState>(projectDocument, std::move(switchProject), std::move(identityKey),
                                                   std::move(hooks));
    // Already in a window: show at once.
    if (window())
        _show();
    update();
}

EmulatorScreen::~EmulatorScreen()
{
    // The base item still signals while it is torn down (its parent is
    // cleared); nothing may reach this screen's slots by then.
    _frames.setWindow(nullptr);
    disconnect(_parentWidth);
    disconnect(_parentHeight);
    disconnect(this, nullptr, this, nullptr);
    if (_state)
        _state->close();
    // The canvas goes first: it releases its live state into a screen state
    // that still exists.
    delete _canvas.data();
    _state.reset();
    _frames.flush();
}

QSizeF EmulatorScreen::_designSize() const
{
    // The scene's own layout size, so the item, its scale and the layers it
    // draws and hit-tests always agree.
    return _state ? CanvasScene::layoutSize(_state->document()) : QSizeF(1920, 1200);
}

double EmulatorScreen::canvasScale() const
{
    const QSizeF design = _designSize();
    const double scale = std::min(width() / design.width(), height() / design.height());
    return std::isfinite(scale) && scale > 0 ? scale : 0;
}

void EmulatorScreen::_followParent()
{
    disconnect(_parentWidth);
    disconnect(_parentHeight);
    QQuickItem* parent = parentItem();
    if (!parent)
        return;
    const auto fill = [this] {
        if (QQuickItem* host = parentItem())
            setSize(host->size());
    };
    _parentWidth = connect(parent, &QQuickItem::widthChanged, this, fill);
    _parentHeight = connect(parent, &QQuickItem::heightChanged, this, fill);
    fill();
}

void EmulatorScreen::itemChange(ItemChange change, const ItemChangeData& value)
{
    if (change == ItemSceneChange) {
        _frames.setWindow(value.window);
        if (value.window)
            _show();
    }
    QQuickItem::itemChange(change, value);
    // The canvas's corner is kept on a device pixel of the window.
    if (change == ItemDevicePixelRatioHasChanged)
        _layoutCanvas();
}

void EmulatorScreen::_show()
{
    forceActiveFocus();
    if (_started || !_state)
        return;
    _started = true;
    // Engine, screensaver and link exist before the first build, so the
    // canvas is shown at once; the first connection attempt starts here.
    _state->start();
    if (!_state->runner())
        return;
    if (VedeWebSocket* link = _state->link()) {
        if (const auto after = ControllerOfflineBadge::delayFromSettings(QSettings()))
            new ControllerOfflineBadge(*link, *after, this);
    }
    _canvas = new EmulatorCanvas(this);
    _canvas->setSize(_designSize());
    _layoutCanvas();
    QPointer<EmulatorScreen> self(this);
    EmulatorScreenState* state = _state.get();
    _canvas->attach(
        [state](EmulatorCanvasState::Hooks hooks) -> EmulatorCanvasState& {
            return state->createCanvas(std::move(hooks));
        },
        [self] {
            if (EmulatorScreenState* alive = stateOf(self))
                alive->releaseCanvas();
        });
    _frames.add([self] {
        if (EmulatorScreenState* alive = stateOf(self))
            alive->onFirstFrame();
    });
}

void EmulatorScreen::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    _layoutCanvas();
    update();
}

void EmulatorScreen::_layoutCanvas()
{
    if (!_canvas)
        return;
    // The largest uniform scale at which the whole design fits, centred.
    const double scale = canvasScale();
    // The corner on a whole device pixel, so that an edge at a whole device
    // pixel of the design stays sharp.
    const double ratio = window() ? window()->effectiveDevicePixelRatio() : 1;
    const auto onPixel = [ratio](double logical) {
        return std::isfinite(ratio) && ratio > 0 ? std::round(logical * ratio) / ratio : logical;
    };
    _canvas->setScale(scale);
    _canvas->setPosition(QPointF(onPixel((width() - _canvas->width() * scale) / 2),
                                 onPixel((height() - _canvas->height() * scale) / 2)));
}

QSGNode* EmulatorScreen::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    return blackRectangleNode(*this, old);
}

void EmulatorScreen::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F3) {
        if (!event->isAutoRepeat() && _state)
            _state->invokeSwitchProject();
        event->accept();
        return;
    }
    // The system back action does not leave the running screen.
    if (event->key() == Qt::Key_Back) {
        event->accept();
        return;
    }
    QQuickItem::keyPressEvent(event);
}

void EmulatorScreen::_observePointer(QEvent* event)
{
    if (!_state)
        return;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        _state->_onScreensaverPointer(false, true);
        break;
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        _state->_onScreensaverPointer(true, mouse->buttons() != Qt::NoButton);
        break;
    }
    case QEvent::TouchUpdate:
        _state->_onScreensaverPointer(true, true);
        break;
    default:
        break;
    }
}

bool EmulatorScreen::childMouseEventFilter(QQuickItem*, QEvent* event)
{
    // Observed, never taken: the canvas receives the same event.
    _observePointer(event);
    return false;
}

void EmulatorScreen::mousePressEvent(QMouseEvent* event)
{
    _observePointer(event);
    event->accept();
}

void EmulatorScreen::mouseMoveEvent(QMouseEvent* event)
{
    _observePointer(event);
    event->accept();
}

void EmulatorScreen::mouseReleaseEvent(QMouseEvent* event)
{
    _observePointer(event);
    event->accept();
}

void EmulatorScreen::touchEvent(QTouchEvent* event)
{
    _observePointer(event);
    event->accept();
}
