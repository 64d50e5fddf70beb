#include "app.h"

#include <QFileInfo>
#include <QPointer>
#include <QQmlContext>
#include <QQuickWindow>

#include "emulator/engine/image_cache.h"
#include "screens/running/emulator_screen.h"
#include "services/shell/i18n.h"
#include "common/log.h"
#include "services/project/project_loader.h"

QString ZadAPlayerAppState::windowTitle() const
{
    return I18n::tr(QStringLiteral("player.window_title"));
}

QString ZadAPlayerAppState::headline() const
{
    return I18n::tr(QStringLiteral("player.headline"));
}

QString ZadAPlayerAppState::hint() const
{
    return I18n::tr(QStringLiteral("player.hint"));
}

void ZadAPlayerAppState::setLoading(bool loading)
{
    if (_loading == loading)
        return;
    _loading = loading;
    emit loadingChanged();
}

void ZadAPlayerAppState::setProgress(double progress)
{
    if (qFuzzyCompare(_progress + 1, progress + 1))
        return;
    _progress = progress;
    emit progressChanged();
}

void ZadAPlayerAppState::setProject(const QString& name, int pageCount, const QString& errorText)
{
    _projectName = name;
    _pageCount = pageCount;
    _errorText = errorText;
    emit projectChanged();
}

ZadAPlayerApp::ZadAPlayerApp(std::optional<QString> launchPath, QObject* parent)
    : QObject(parent)
    , launchProjectPath(std::move(launchPath))
{
}

ZadAPlayerApp::~ZadAPlayerApp() = default;

bool ZadAPlayerApp::start()
{
    _engine.rootContext()->setContextProperty(QStringLiteral("playerApp"), &_state);
    _engine.load(QUrl(QStringLiteral("qrc:/qml/Main.qml")));
    if (_engine.rootObjects().isEmpty()) {
        qCCritical(lcShell).noquote() << "[kro-e] the main window could not be created";
        return false;
    }
    if (_fullScreen)
        if (auto* window = qobject_cast<QQuickWindow*>(_engine.rootObjects().constFirst()))
            window->showFullScreen();
    // Later: splash, network services, single-instance server, reopening the
    // last project and the start screen join the boot flow here.
    if (launchProjectPath)
        openProjectImpl(*launchProjectPath);
    return true;
}

QCoro::Task<> ZadAPlayerApp::openProjectImpl(QString path)
{
    QPointer<ZadAPlayerAppState> state(&_state);
    _state.setProgress(0);
    _state.setLoading(true);
    const QString name = QFileInfo(path).completeBaseName();
    try {
        // g++ 12 destroys temporaries of a co_await expression twice; the
        // progress function (it holds a QPointer) is built outside of it.
        ProjectLoader::ProgressFn onProgress = [state](double fraction) {
            if (ZadAPlayerAppState* alive = state.data())
                alive->setProgress(fraction);
        };
        QCoro::Task<Json> loading = ProjectLoader::loadForEmulator(path, std::move(onProgress));
        Json document = co_await std::move(loading);
        if (!state)
            co_return;
        const Json* pages = DocValues::member(document, "pages");
        const int pageCount = pages && pages->is_array() ? int(pages->size()) : 0;
        qCInfo(lcShell).noquote() << "[kro-e] project opened:" << path << "with" << pageCount << "pages";
        state->setProject(name, pageCount, {});
        _project = std::move(document);
        _showRunningScreen(path);
    } catch (const std::exception& error) {
        if (!state)
            co_return;
        qCWarning(lcShell).noquote() << "[kro-e] project failed to load:" << error.what();
        state->setProject(name, 0,
                          I18n::tr(QStringLiteral("msg.load_failed"),
                                   {{QStringLiteral("error"), QString::fromUtf8(error.what())}}));
    }
    state->setLoading(false);
}

void ZadAPlayerApp::_showRunningScreen(const QString& path)
{
    auto* window = _engine.rootObjects().isEmpty() ? nullptr
                                                   : qobject_cast<QQuickWindow*>(_engine.rootObjects().constFirst());
    if (!window)
        return;
    // Pictures of an earlier project are not this one's.
    EmulatorImageCache::instance().clear();
    _screen.reset();
    QPointer<ZadAPlayerApp> self(this);
    _screen = std::make_unique<EmulatorScreen>(_project, [self] {
        if (self)
            self->_switchProject();
    }, path);
    _screen->setObjectName(QStringLiteral("runningScreen"));
    _screen->setZ(1000);
    _screen->setParentItem(window->contentItem());
}

void ZadAPlayerApp::_switchProject()
{
    // The start screen that lets the user pick another project comes with
    // the boot flow; until then the request is only logged.
    qCInfo(lcShell).noquote() << "[kro-e] switch project requested";
}
