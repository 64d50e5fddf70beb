#include "app.h"

#include <vector>

#include <QFileInfo>
#include <QJSEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "common/log.h"
#include "emulator/engine/image_cache.h"
#include "screens/running/emulator_screen.h"
#include "services/project/opened_project.h"
#include "services/project/project_loader.h"
#include "services/shell/i18n.h"

ZadAPlayerAppState::ZadAPlayerAppState(QObject* parent)
    : QObject(parent)
{
}

QPointer<ZadAPlayerAppState>& ZadAPlayerAppState::current()
{
    static QPointer<ZadAPlayerAppState> state;
    return state;
}

ZadAPlayerAppState* ZadAPlayerAppState::create(QQmlEngine*, QJSEngine*)
{
    // A window loaded without a shell (a QML tool, say) gets a state of its
    // own, owned by the engine.
    ZadAPlayerAppState* state = current();
    if (!state)
        return new ZadAPlayerAppState(nullptr);
    QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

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

void ZadAPlayerAppState::requestSwitchProject()
{
    emit switchProjectRequested();
}

ZadAPlayerApp::ZadAPlayerApp(std::optional<QString> launchPath, QObject* parent)
    : QObject(parent)
    , launchProjectPath(std::move(launchPath))
{
    connect(&_state, &ZadAPlayerAppState::switchProjectRequested, this, &ZadAPlayerApp::_switchProject);
}

ZadAPlayerApp::~ZadAPlayerApp() = default;

bool ZadAPlayerApp::start()
{
    ZadAPlayerAppState::current() = &_state;
    _engine.load(QUrl(QStringLiteral("qrc:/qt/qml/KroE/Main.qml")));
    QQuickWindow* mainWindow = window();
    if (!mainWindow) {
        qCCritical(lcShell).noquote() << "[kro-e] the main window could not be created";
        return false;
    }
    if (_fullScreen)
        mainWindow->showFullScreen();
    // Later: splash, network services, single-instance server, reopening the
    // last project and the start screen join the boot flow here.
    if (launchProjectPath)
        openProjectImpl(*launchProjectPath);
    return true;
}

QQuickWindow* ZadAPlayerApp::window() const
{
    const QList<QObject*> roots = _engine.rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.constFirst());
}

EmulatorScreen* ZadAPlayerApp::screen() const
{
    QQuickWindow* mainWindow = window();
    if (!mainWindow || !_project)
        return nullptr;
    // Items the navigation stack makes belong to it only as visual children:
    // the search walks the item tree.
    std::vector<QQuickItem*> pending{mainWindow->contentItem()};
    while (!pending.empty()) {
        QQuickItem* item = pending.back();
        pending.pop_back();
        if (auto* screen = qobject_cast<EmulatorScreen*>(item); screen && screen->project() == _project)
            return screen;
        const QList<QQuickItem*> children = item->childItems();
        pending.insert(pending.end(), children.begin(), children.end());
    }
    return nullptr;
}

QCoro::Task<> ZadAPlayerApp::openProjectImpl(QString path)
{
    QPointer<ZadAPlayerApp> self(this);
    _state.setProgress(0);
    _state.setLoading(true);
    try {
        // g++ 12 destroys temporaries of a co_await expression twice; the
        // progress function (it holds a QPointer) is built outside of it.
        ProjectLoader::ProgressFn onProgress = [self](double fraction) {
            if (ZadAPlayerApp* alive = self.data())
                alive->_state.setProgress(fraction);
        };
        QCoro::Task<Json> loading = ProjectLoader::loadForEmulator(path, std::move(onProgress));
        Json document = co_await std::move(loading);
        if (!self)
            co_return;
        auto* project = new OpenedProject(std::move(document), path, this);
        qCInfo(lcShell).noquote() << "[kro-e] project opened:" << path << "with" << project->pageCount() << "pages";
        _state.setProject(project->name(), project->pageCount(), {});
        // Pictures of an earlier project are not this one's.
        EmulatorImageCache::instance().clear();
        if (_project)
            _project->deleteLater();
        _project = project;
        emit _state.runningScreenRequested(project);
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        qCWarning(lcShell).noquote() << "[kro-e] project failed to load:" << error.what();
        _state.setProject(QFileInfo(path).completeBaseName(), 0,
                          I18n::tr(QStringLiteral("msg.load_failed"),
                                   {{QStringLiteral("error"), QString::fromUtf8(error.what())}}));
    }
    _state.setLoading(false);
}

void ZadAPlayerApp::_switchProject()
{
    // The start screen that lets the user pick another project comes with
    // the boot flow; until then the request is only logged.
    qCInfo(lcShell).noquote() << "[kro-e] switch project requested";
}
