#include "app.h"

#include <QFileInfo>
#include <QPointer>
#include <QQmlContext>

#include "services/i18n.h"
#include "services/log.h"
#include "services/project_loader.h"

ZadAPlayerApp::ZadAPlayerApp(std::optional<QString> launchPath, QObject* parent)
    : QObject(parent)
    , launchProjectPath(std::move(launchPath))
{
}

QString ZadAPlayerApp::windowTitle() const
{
    return I18n::tr(QStringLiteral("player.window_title"));
}

QString ZadAPlayerApp::headline() const
{
    return I18n::tr(QStringLiteral("player.headline"));
}

QString ZadAPlayerApp::hint() const
{
    return I18n::tr(QStringLiteral("player.hint"));
}

bool ZadAPlayerApp::start()
{
    _engine.rootContext()->setContextProperty(QStringLiteral("playerApp"), this);
    _engine.load(QUrl(QStringLiteral("qrc:/qml/Main.qml")));
    if (_engine.rootObjects().isEmpty()) {
        qCCritical(lcShell).noquote() << "[kro-e] the main window could not be created";
        return false;
    }
    // Later: splash, network services, single-instance server, reopening the
    // last project and the start screen join the boot flow here.
    if (launchProjectPath)
        openProjectImpl(*launchProjectPath);
    return true;
}

QCoro::Task<> ZadAPlayerApp::openProjectImpl(QString path)
{
    QPointer<ZadAPlayerApp> self(this);
    _loading = true;
    _progress = 0;
    emit loadingChanged();
    emit progressChanged();
    try {
        const Json document = co_await ProjectLoader::loadForEmulator(path, [self](double fraction) {
            if (ZadAPlayerApp* app = self.data()) {
                app->_progress = fraction;
                emit app->progressChanged();
            }
        });
        if (!self)
            co_return;
        const Json* pages = DocValues::member(document, "pages");
        _pageCount = pages && pages->is_array() ? int(pages->size()) : 0;
        _projectName = QFileInfo(path).completeBaseName();
        _errorText.clear();
        qCInfo(lcShell).noquote() << "[kro-e] project opened:" << path << "with" << _pageCount << "pages";
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        _projectName = QFileInfo(path).completeBaseName();
        _pageCount = 0;
        _errorText = I18n::tr(QStringLiteral("msg.load_failed"), {{QStringLiteral("error"), QString::fromUtf8(error.what())}});
        qCWarning(lcShell).noquote() << "[kro-e] project failed to load:" << error.what();
    }
    _loading = false;
    emit loadingChanged();
    emit projectChanged();
}
