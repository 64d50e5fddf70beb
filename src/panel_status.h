#pragma once
// What the status service tells about this panel, gathered in one place:
// the shell sees every layer (the running screen, its controller link, the
// project servers, the window), so the collector lives beside it and only
// reads. It owns the status service and starts it with the shell, on the
// port the preferences give (StatusService::portFromSettings).
//
// The answer is built on the event loop from what is at hand; what takes
// longer (the project file's MD5, the announced address, the fonts a
// project names but the player lacks) is worked out when it changes and
// kept here.

#include <memory>
#include <optional>

#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include "common/json.h"

class OpenedProject;
class StatusService;
class ZadAPlayerApp;

class PanelStatus : public QObject {
    Q_OBJECT

public:
    explicit PanelStatus(ZadAPlayerApp& app, QObject* parent = nullptr);
    ~PanelStatus() override;

    // Listens on the port of the preferences, unless they turn it off.
    void start();
    // The port listened on; 0 when not listening.
    quint16 port() const;

    Json status();
    QImage grab() const;

private:
    void _onProjectOpened(OpenedProject* project);
    void _refreshAddress();
    Json _pageJson();
    Json _controllerJson();
    static Json _serversJson();
    QStringList _missingFonts();

    ZadAPlayerApp& _app;
    std::unique_ptr<StatusService> _service;
    QElapsedTimer _uptime;

    struct Project {
        QString path;
        QString name;
        QDateTime openedAt;
        std::optional<QString> md5;
    };
    std::optional<Project> _project;
    // Counts the openings, so a late MD5 of an earlier one is dropped.
    int _opening = 0;

    QString _address;
    QElapsedTimer _addressAge;
    bool _addressRefreshing = false;

    // The running screen's identity the fonts were worked out for.
    QString _fontsFor;
    QStringList _fontsMissing;
};
