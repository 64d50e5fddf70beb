#pragma once
// The root of the user interface: the window with its navigation stack. It
// opens the launch project and has QML push the running screen for it; until
// then, or when the project cannot be opened, the bottom of the stack shows
// what happens (loading progress, the reason of a failure, a hint).

#include <optional>

#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QCoroTask>

#include "services/project/opened_project.h"

class EmulatorScreen;
class QJSEngine;
class QQuickWindow;

// What the window shows about the shell; QML binds to it as the singleton
// `PlayerApp`. Every text in it comes from the translation table.
class ZadAPlayerAppState : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(PlayerApp)
    QML_SINGLETON
    Q_PROPERTY(QString windowTitle READ windowTitle CONSTANT)
    Q_PROPERTY(QString headline READ headline CONSTANT)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(QString projectName READ projectName NOTIFY projectChanged)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY projectChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY projectChanged)

public:
    // Not default-constructible on purpose: QML would make an instance of
    // its own instead of asking create() for the shell's.
    explicit ZadAPlayerAppState(QObject* parent);

    // The instance QML gets: the running shell's state.
    static ZadAPlayerAppState* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    QString windowTitle() const;
    QString headline() const;
    QString hint() const;
    QString projectName() const { return _projectName; }
    int pageCount() const { return _pageCount; }
    bool loading() const { return _loading; }
    double progress() const { return _progress; }
    QString errorText() const { return _errorText; }

    void setLoading(bool loading);
    void setProgress(double progress);
    void setProject(const QString& name, int pageCount, const QString& errorText);

    // F3 on the running screen.
    Q_INVOKABLE void requestSwitchProject();

signals:
    void projectChanged();
    void loadingChanged();
    void progressChanged();
    // The shell wants `project` played: QML puts a running screen for it
    // right above the bottom of the stack, removing what lies between.
    void runningScreenRequested(OpenedProject* project);
    void switchProjectRequested();

private:
    friend class ZadAPlayerApp;
    static QPointer<ZadAPlayerAppState>& current();

    QString _projectName;
    int _pageCount = 0;
    bool _loading = false;
    double _progress = 0;
    QString _errorText;
};

class ZadAPlayerApp : public QObject {
    Q_OBJECT

public:
    explicit ZadAPlayerApp(std::optional<QString> launchProjectPath, QObject* parent = nullptr);
    ~ZadAPlayerApp() override;

    // Shows the window full screen, as a wall panel wants it.
    void setFullScreen(bool fullScreen) { _fullScreen = fullScreen; }

    // Shows the window and opens the launch project when there is one.
    // Returns false when the window could not be created.
    bool start();

    const std::optional<QString> launchProjectPath;

    ZadAPlayerAppState& state() { return _state; }
    const ZadAPlayerAppState& state() const { return _state; }
    QQuickWindow* window() const;
    // The running screen of the open project; null while none plays.
    EmulatorScreen* screen() const;

private:
    QCoro::Task<> openProjectImpl(QString path);
    void _switchProject();

    // The state is declared before the engine so that it outlives it: the
    // engine's script objects still refer to it while they are torn down.
    ZadAPlayerAppState _state{nullptr};
    QQmlApplicationEngine _engine;
    // The project handed to the running screen; the screen plays a working
    // copy of its own.
    QPointer<OpenedProject> _project;
    bool _fullScreen = false;
};
