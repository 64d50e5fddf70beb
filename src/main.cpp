// Entry point: the start-up order of the player's process-wide services.

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQuickStyle>
#include <QSettings>
#include <QTimer>

#include "app.h"
#include "common/log.h"
#include "common/peer_log.h"
#include "common/log_file.h"
#include "common/log_ring.h"
#include "services/shell/i18n.h"
#include "services/shell/kiosk_mode.h"
#include "services/shell/project_fonts.h"
#include "services/shell/launch_args.h"
#include "services/shell/on_screen_keyboard.h"
#include "services/shell/platform_plugins.h"
#include "services/shell/renderer_choice.h"
#include "services/shell/single_instance.h"
#include "services/shell/windows_file_association.h"
#include "services/project/project_dump.h"
#include "services/checker/project_check_command.h"
#include "emulator/video/video_init.h"
#include "platform/large_blocks.h"
#include "platform/open_files_limit.h"
#include "platform/service_watchdog.h"

namespace {

// `--dump-project PATH` anywhere on the command line; it needs no window, no
// network and no single-instance check, so it is decided before any of them.
std::optional<QString> dumpProjectArgument(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--dump-project") == 0)
            return i + 1 < argc ? std::optional<QString>(QString::fromLocal8Bit(argv[i + 1])) : std::optional<QString>(QString());
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    // Before any thread starts: freed pictures and surfaces go back to the
    // system, so memory stays flat over months of page changes.
    const bool largeBlocksReturned = LargeBlocks::returnToSystemWhenFreed();

    // `--help` and `--version` answer before anything starts: no window,
    // no port, no display needed.
    QStringList commandLine;
    for (int i = 1; i < argc; ++i)
        commandLine.append(QString::fromLocal8Bit(argv[i]));
    if (const std::optional<QString> information = LaunchArgs::informationText(commandLine)) {
        std::fputs(information->toLocal8Bit().constData(), stdout);
        return 0;
    }

    // `--check PROJECT [--json] [--screen WxH]`: like --dump-project, no
    // window, no network, no single-instance check.
    if (std::any_of(argv + 1, argv + argc, [](const char* argument) { return qstrcmp(argument, "--check") == 0; })) {
        QCoreApplication core(argc, argv);
        QStringList arguments = core.arguments().mid(1);
        arguments.removeOne(QStringLiteral("--check"));
        return ProjectCheck::runCheckCommand(arguments, std::cout, std::cerr);
    }
    if (auto dumpPath = dumpProjectArgument(argc, argv)) {
        QCoreApplication core(argc, argv);
        if (dumpPath->isEmpty()) {
            std::fputs("usage: kro_e_player --dump-project PATH\n", stderr);
            return 2;
        }
        return runProjectDump(*dumpPath, std::cout, std::cerr);
    }

    // The per-element trace of controller feedback is one line per element
    // and update; it stays off unless QT_LOGGING_RULES turns it on.
    QLoggingCategory::setFilterRules(QStringLiteral("kro-e.ws.debug=false"));
    // The last lines of the debug output, for the status service, and the
    // log file that outlives a restart.
    LogRing::install();
    if (!LogFile::start())
        std::fprintf(stderr, "kro_e_player: no log file at %s\n", qPrintable(LogFile::defaultPath()));

    // Before anything opens a file or a socket: as many open files as the
    // system allows this process, not the 1,024 Linux starts programs with.
    qCInfo(lcShell).noquote() << QString::fromStdString(OpenFilesLimit::describe(OpenFilesLimit::raiseToHardLimit()));
    if (!largeBlocksReturned)
        qCWarning(lcShell) << "[kro-e] large blocks: the C library keeps its own size for mapping them";

    // Preferences store, platform folders, file-open dialog.
    registerPlatformPlugins();
    // The toolkit loads its input method as it starts: a panel without a
    // keyboard gets the on-screen one (the preference "on_screen_keyboard").
    OnScreenKeyboard::prepare();

    // A mistyped option is said, and the player starts all the same (or
    // hands its project over, just below).
    for (const QString& option : LaunchArgs::unknownOptions(commandLine))
        std::fprintf(stderr, "kro_e_player: unknown option %s ignored (--help lists the options)\n",
                     qPrintable(PeerLog::printable(option)));

    // A later start hands its project to the running player before the
    // toolkit wants a display: started over ssh, it has none.
    if (SingleInstance::forwardBeforeToolkit(argc, argv))
        return 0;

    // The toolkit next, so platform calls work before the first screen.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QGuiApplication application(argc, argv);

    // The project named on the command line.
    const std::optional<QString> launchPath = LaunchArgs::projectPathFrom(application.arguments().mid(1));
    // One player per user: a later start hands its project to the running
    // one and ends here, before any service or window.
    try {
        if (SingleInstance::acquireOrForwardAtStartUp(launchPath))
            return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kro_e_player: cannot start: %s\n", error.what());
        return 1;
    }
    // Under systemd with WatchdogSec=: "WATCHDOG=1" from this event loop.
    ServiceWatchdog::startIfRequested(&application);

    // `--fullscreen`: the window covers the screen, as on a wall panel.
    const bool fullScreen = application.arguments().mid(1).contains(QStringLiteral("--fullscreen"));

    // The scene graph that suits the machine: the software renderer where
    // OpenGL would be drawn by the processor.
    RendererChoice::applyAtStartUp(QSettings());

    // Links the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("kro-e-player"));

    // Kiosk mode for a wall panel: `--kiosk` or the preference "kiosk_mode".
    KioskMode::instance().setActive(KioskMode::activeFromStartup(application.arguments(), QSettings()));

    // Video playback for stream elements.
    ensureVideoPlayback();

    // The built-in font families, registered before any text is drawn.
    ProjectFonts::ensureBundled();
    ProjectFonts::finishLoading();

    WindowsFileAssociation::registerAtStartupIfNeeded(); // after the built-in fonts, before the translations

    // Translations. A missing or broken asset ends start-up.
    try {
        I18n::init();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kro_e_player: cannot start: %s\n", error.what());
        return 1;
    }

    // The shell takes over once the event loop runs.
    std::unique_ptr<ZadAPlayerApp> app;
    QTimer::singleShot(0, [launchPath, fullScreen, &app] {
        app = std::make_unique<ZadAPlayerApp>(launchPath);
        app->setFullScreen(fullScreen);
        if (!app->start())
            QCoreApplication::exit(1);
    });
    const int code = QGuiApplication::exec();
    app.reset();
    return code;
}
