#include "panel_status.h"

#include <unistd.h>

#include <set>
#include <vector>

#include <QFile>
#include <QPointer>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSettings>

#include "app.h"
#include "common/detached_task.h"
#include "common/doc_values.h"
#include "common/log.h"
#include "emulator/document/page_refs.h"
#include "emulator/engine/emulator_canvas.h"
#include "screens/running/emulator_screen.h"
#include "screens/running/emulator_screen_state.h"
#include "services/controller/vede_websocket.h"
#include "services/network/network_utils.h"
#include "services/network/player_ftp.h"
#include "services/network/status_service.h"
#include "services/project/opened_project.h"
#include "services/servers/device_project_sync.h"
#include "services/servers/project_file_md5.h"
#include "services/servers/project_server_registry.h"
#include "services/servers/project_server_tcp_client.h"
#include "services/shell/kiosk_mode.h"
#include "services/shell/project_fonts.h"

#ifndef KRO_PLAYER_VERSION
#define KRO_PLAYER_VERSION "unknown"
#endif

namespace {

constexpr DetachedTask::Log kStatusLog{lcStatus, "[status]"};
// The announced address is chosen anew at most this often.
constexpr qint64 kAddressMaxAgeMs = 10000;
// Of the fonts a project names, this many distinct names are looked at and
// this many missing ones listed.
constexpr std::size_t kFontNamesLooked = 1000;
constexpr qsizetype kFontsListed = 64;

std::string text(const QString& value) { return value.toStdString(); }

Json timeJson(const QDateTime& at)
{
    return at.isValid() ? Json(text(at.toUTC().toString(Qt::ISODateWithMs))) : Json(nullptr);
}

const char* serverState(ServerConnectionStatus status)
{
    switch (status) {
    case ServerConnectionStatus::disconnected: return "disconnected";
    case ServerConnectionStatus::connecting: return "connecting";
    case ServerConnectionStatus::connected: return "connected";
    case ServerConnectionStatus::error: return "error";
    }
    return "disconnected";
}

const char* rendererName(QSGRendererInterface::GraphicsApi api)
{
    switch (api) {
    case QSGRendererInterface::Software: return "software";
    case QSGRendererInterface::OpenVG: return "openvg";
    case QSGRendererInterface::OpenGL: return "opengl";
    case QSGRendererInterface::Direct3D11: return "direct3d11";
    case QSGRendererInterface::Vulkan: return "vulkan";
    case QSGRendererInterface::Metal: return "metal";
    case QSGRendererInterface::Null: return "null";
    default: return "unknown";
    }
}

// The resident set of this process in bytes; none where the system does
// not tell it this way.
Json residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return nullptr;
    const QList<QByteArray> fields = statm.read(256).split(' ');
    bool ok = false;
    const qint64 pages = fields.size() > 1 ? fields[1].toLongLong(&ok) : 0;
    if (!ok)
        return nullptr;
    return pages * qint64(sysconf(_SC_PAGESIZE));
}

// Every "font-family" text in the document, each once, in the order met.
std::vector<QString> fontFamilies(const Json& document)
{
    std::vector<QString> names;
    std::set<std::string> seen;
    std::vector<const Json*> pending{&document};
    while (!pending.empty() && seen.size() < kFontNamesLooked) {
        const Json* node = pending.back();
        pending.pop_back();
        if (node->is_object()) {
            for (auto it = node->begin(); it != node->end(); ++it) {
                if (it.key() == "font-family" && it.value().is_string()) {
                    const std::string name = DocValues::asText(it.value());
                    if (!name.empty() && seen.insert(name).second)
                        names.push_back(QString::fromStdString(name).trimmed());
                } else if (it.value().is_structured()) {
                    pending.push_back(&it.value());
                }
            }
        } else if (node->is_array()) {
            for (const Json& child : *node) {
                if (child.is_structured())
                    pending.push_back(&child);
            }
        }
    }
    return names;
}

Json pageJson(const Json& document, const std::string& id)
{
    Json page = Json::object();
    page["id"] = id;
    const Json* record = PageRefs::findPage(document, id);
    page["name"] = record && record->contains("name") ? Json(DocValues::asText((*record)["name"])) : Json(nullptr);
    return page;
}

} // namespace

PanelStatus::PanelStatus(ZadAPlayerApp& app, QObject* parent) : QObject(parent), _app(app)
{
    _uptime.start();
    connect(&_app.state(), &ZadAPlayerAppState::runningScreenRequested, this, &PanelStatus::_onProjectOpened);
}

PanelStatus::~PanelStatus() = default;

void PanelStatus::start()
{
    const std::optional<quint16> port = StatusService::portFromSettings(QSettings());
    if (!port) {
        qCInfo(lcStatus).noquote() << "[status] turned off by the preferences";
        return;
    }
    StatusService::Sources sources;
    sources.status = [this] { return status(); };
    sources.grab = [this] { return grab(); };
    sources.password = [] { return PlayerFtp::password(); };
    _service = std::make_unique<StatusService>(std::move(sources));
    if (!_service->listen(QHostAddress::Any, *port))
        _service.reset();
    _refreshAddress();
}

quint16 PanelStatus::port() const { return _service ? _service->serverPort() : 0; }

QImage PanelStatus::grab() const
{
    QQuickWindow* window = _app.window();
    return window && window->isExposed() ? window->grabWindow() : QImage();
}

Json PanelStatus::status()
{
    if (!_addressAge.isValid() || _addressAge.elapsed() > kAddressMaxAgeMs)
        _refreshAddress();

    Json out = Json::object();
    out["version"] = KRO_PLAYER_VERSION;
    out["uptimeSeconds"] = _uptime.elapsed() / 1000;
    if (_project && _app.screen()) {
        Json project = Json::object();
        project["path"] = text(_project->path);
        project["name"] = text(_project->name);
        project["md5"] = _project->md5 ? Json(text(*_project->md5)) : Json(nullptr);
        project["openedAt"] = timeJson(_project->openedAt);
        out["project"] = std::move(project);
    } else {
        out["project"] = nullptr;
    }
    out["page"] = _pageJson();
    out["controller"] = _controllerJson();
    out["servers"] = _serversJson();
    out["announcedAddress"] = _address.isEmpty() ? Json(nullptr) : Json(text(_address));
    QQuickWindow* window = _app.window();
    if (window) {
        out["screen"] = {{"width", window->width()},
                         {"height", window->height()},
                         {"devicePixelRatio", window->devicePixelRatio()}};
        const QSGRendererInterface* renderer = window->rendererInterface();
        out["renderer"] = renderer ? rendererName(renderer->graphicsApi()) : "unknown";
    } else {
        out["screen"] = nullptr;
        out["renderer"] = nullptr;
    }
    out["rssBytes"] = residentBytes();
    Json fonts = Json::array();
    for (const QString& name : _missingFonts())
        fonts.push_back(text(name));
    out["missingFonts"] = std::move(fonts);
    out["kiosk"] = KioskMode::instance().isActive();
    return out;
}

void PanelStatus::_onProjectOpened(OpenedProject* project)
{
    if (!project)
        return;
    const int opening = ++_opening;
    _project = Project{project->path(), project->name(), QDateTime::currentDateTimeUtc(), std::nullopt};
    QPointer<PanelStatus> self(this);
    auto hashing = [](QPointer<PanelStatus> status, int which, QString path) -> QCoro::Task<> {
        const std::optional<QString> md5 = co_await ProjectFileMd5::hexOfPath(path);
        PanelStatus* live = status.data();
        if (live && live->_opening == which && live->_project)
            live->_project->md5 = md5;
    };
    DetachedTask::run(hashing(self, opening, project->path()), kStatusLog, "the project's MD5");
}

void PanelStatus::_refreshAddress()
{
    if (_addressRefreshing)
        return;
    _addressRefreshing = true;
    _addressAge.start();
    auto refreshing = [](QPointer<PanelStatus> status) -> QCoro::Task<> {
        const QString address = co_await NetworkUtils::primaryIpv4();
        PanelStatus* live = status.data();
        if (!live)
            co_return;
        live->_address = address;
        live->_addressRefreshing = false;
    };
    DetachedTask::run(refreshing(QPointer<PanelStatus>(this)), kStatusLog, "the announced address");
}

Json PanelStatus::_pageJson()
{
    EmulatorScreen* screen = _app.screen();
    if (!screen || !screen->hasState() || !screen->state().canvas())
        return nullptr;
    const EmulatorCanvasState& canvas = *screen->state().canvas();
    if (!canvas.currentPageId)
        return nullptr;
    const Json& document = screen->state().document();
    Json page = pageJson(document, *canvas.currentPageId);
    Json subpages = Json::array();
    for (const std::string& id : canvas.openSubpages)
        subpages.push_back(pageJson(document, id));
    page["subpages"] = std::move(subpages);
    return page;
}

Json PanelStatus::_controllerJson()
{
    EmulatorScreen* screen = _app.screen();
    if (!screen || !screen->hasState() || !screen->state().link())
        return nullptr;
    const VedeWebSocket& link = *screen->state().link();
    Json controller = Json::object();
    controller["address"] = text(link.url());
    controller["state"] = link.isOpen() ? "open" : "reconnecting";
    controller["since"] = timeJson(link.stateSince());
    controller["lastError"] = link.lastError().isEmpty() ? Json(nullptr) : Json(text(link.lastError()));
    return controller;
}

Json PanelStatus::_serversJson()
{
    Json servers = Json::array();
    const ProjectServerRegistry& registry = ProjectServerRegistry::instance();
    for (const SavedProjectServer& saved : registry.servers()) {
        Json server = Json::object();
        server["address"] = text(saved.host);
        const std::optional<ProjectServerSession> session = registry.sessionFor(saved.host);
        const ProjectServerTcpClient* client = session ? session->client : nullptr;
        server["state"] = client ? serverState(client->status()) : "disconnected";
        server["detail"] = client && client->detail() ? Json(text(*client->detail())) : Json(nullptr);
        if (const std::optional<DeviceProjectSync::Result> sync = DeviceProjectSync::instance().lastResult(saved.host)) {
            server["lastSync"] = {{"at", timeJson(sync->at)},
                                  {"project", text(sync->project)},
                                  {"result", text(sync->outcome)},
                                  {"md5", text(sync->md5)}};
        } else {
            server["lastSync"] = nullptr;
        }
        servers.push_back(std::move(server));
    }
    return servers;
}

QStringList PanelStatus::_missingFonts()
{
    EmulatorScreen* screen = _app.screen();
    if (!screen || !screen->hasState()) {
        _fontsFor.clear();
        _fontsMissing.clear();
        return {};
    }
    const QString& identity = screen->state().identityKey();
    if (identity == _fontsFor)
        return _fontsMissing;
    _fontsFor = identity;
    _fontsMissing.clear();
    for (const QString& name : fontFamilies(screen->state().document())) {
        if (_fontsMissing.size() >= kFontsListed)
            break;
        if (!ProjectFonts::resolveFamily(name))
            _fontsMissing.append(name);
    }
    return _fontsMissing;
}
