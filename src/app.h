#pragma once
// The root of the user interface. For now it loads the launch project and
// shows what it found; the running screen takes its place once it exists.

#include <memory>
#include <optional>

#include <QObject>
#include <QQmlApplicationEngine>
#include <QString>
#include <QCoroTask>

#include "emulator/document/doc_values.h"

class EmulatorScreen;

// What the window shows about the shell; the object QML binds to.
class ZadAPlayerAppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString windowTitle READ windowTitle CONSTANT)
    Q_PROPERTY(QString headline READ headline CONSTANT)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(QString projectName READ projectName NOTIFY projectChanged)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY projectChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY projectChanged)

public:
    using QObject::QObject;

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

signals:
    void projectChanged();
    void loadingChanged();
    void progressChanged();

private:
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

    const ZadAPlayerAppState& state() const { return _state; }
    // The running screen of the open project; null while none plays.
    EmulatorScreen* screen() const { return _screen.get(); }

private:
    QCoro::Task<> openProjectImpl(QString path);
    void _showRunningScreen(const QString& path);
    void _switchProject();

    // The state is declared before the engine so that it outlives it: the
    // engine's script objects still refer to it while they are torn down.
    ZadAPlayerAppState _state;
    QQmlApplicationEngine _engine;
    // The shell's copy of the open project; the running screen plays a
    // working copy of its own.
    Json _project;
    bool _fullScreen = false;
    // Declared after the engine: the screen goes before the window it is in.
    std::unique_ptr<EmulatorScreen> _screen;
};
