#pragma once
// The running screen on the window: black, the canvas laid out at the
// project's design size and scaled uniformly into the screen (centred, black
// bands around it), F3 to ask for another project, and a pointer hook that
// tells the screensaver about every touch and click without taking them
// from the canvas. The live state (working copy, engine, link, screensaver)
// is EmulatorScreenState; this item is its view. QML places it (the shell
// pushes it onto the window's navigation stack with its `project`); C++ hosts
// may hand it a document directly.

#include <memory>
#include <vector>

#include <QPointer>
#include <QQuickItem>
#include <QString>

#include "common/doc_values.h"
#include "emulator/canvas/emulator_canvas_item.h"
#include "services/project/opened_project.h"
#include "services/shell/ui_dispatch.h"

class EmulatorScreenState;

class EmulatorScreen : public QQuickItem {
    Q_OBJECT
    // The project it plays. Taken once: the first project set stays (a
    // screen plays one project; the shell pushes a new screen for another).
    Q_PROPERTY(OpenedProject* project READ project WRITE setProject NOTIFY projectChanged)

public:
    explicit EmulatorScreen(QQuickItem* parent = nullptr);
    // Plays `projectDocument`; `identityKey` names it (the project's path).
    EmulatorScreen(const Json& projectDocument, QString identityKey, QQuickItem* parent = nullptr);
    // Closes the screen: screensaver, engine, then the controller link.
    ~EmulatorScreen() override;

    OpenedProject* project() const { return _project; }
    // The document is copied at once: the screen plays its own working copy
    // and the shell may drop the project afterwards.
    void setProject(OpenedProject* project);

    // The live state; it exists once the screen has its project.
    bool hasState() const { return _state != nullptr; }
    EmulatorScreenState& state() { return *_state; }
    // Null until the screen is first shown in a window.
    EmulatorCanvas* canvas() const { return _canvas; }
    // The uniform scale of the canvas.
    double canvasScale() const;

signals:
    void projectChanged();
    // F3: the user asks for another project; this screen stays as it is.
    void switchProjectRequested();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool childMouseEventFilter(QQuickItem* item, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void touchEvent(QTouchEvent* event) override;

private:
    // The live state of a screen that may be gone; null then.
    static EmulatorScreenState* stateOf(const QPointer<EmulatorScreen>& screen);
    void _begin(const Json& projectDocument, QString identityKey);
    QSizeF _designSize() const;
    void _show();
    void _layoutCanvas();
    void _followParent();
    void _observePointer(QEvent* event);

    QPointer<OpenedProject> _project;
    std::unique_ptr<EmulatorScreenState> _state;
    QPointer<EmulatorCanvas> _canvas;
    // Work waiting for the screen's next frame; what still waits when the
    // screen goes runs then.
    FrameQueue _frames{FrameQueue::WithoutFrames::Wait};
    QMetaObject::Connection _parentWidth;
    QMetaObject::Connection _parentHeight;
    bool _started = false;
};
