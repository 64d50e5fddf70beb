#pragma once
// The root of the user interface. For now it loads the launch project and
// shows what it found; the running screen takes its place once it exists.

#include <optional>

#include <QObject>
#include <QQmlApplicationEngine>
#include <QString>
#include <QCoroTask>

class ZadAPlayerApp : public QObject {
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
    explicit ZadAPlayerApp(std::optional<QString> launchProjectPath, QObject* parent = nullptr);

    // Shows the window and opens the launch project when there is one.
    // Returns false when the window could not be created.
    bool start();

    const std::optional<QString> launchProjectPath;

    QString windowTitle() const;
    QString headline() const;
    QString hint() const;
    QString projectName() const { return _projectName; }
    int pageCount() const { return _pageCount; }
    bool loading() const { return _loading; }
    double progress() const { return _progress; }
    QString errorText() const { return _errorText; }

signals:
    void projectChanged();
    void loadingChanged();
    void progressChanged();

private:
    QCoro::Task<> openProjectImpl(QString path);

    QQmlApplicationEngine _engine;
    QString _projectName;
    int _pageCount = 0;
    bool _loading = false;
    double _progress = 0;
    QString _errorText;
};
