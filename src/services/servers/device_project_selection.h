#pragma once
// Which project this panel is meant to run: a file on the device, or a named
// project on one of the saved project servers, with the MD5 the device's copy
// is known to have. Stored in the preferences as one JSON object, so it
// survives restarts until the projects dialog or the device sync replaces it.

#include <optional>

#include <QCoroTask>
#include <QString>

#include "common/json.h"

struct DeviceProjectSelection {
    bool isLocal = false;
    std::optional<QString> localPath;
    std::optional<QString> serverHost;
    std::optional<QString> serverProjectName;
    std::optional<QString> expectedMd5;

    static DeviceProjectSelection local(QString path, std::optional<QString> md5 = std::nullopt);
    static DeviceProjectSelection server(QString host, QString projectName, std::optional<QString> md5 = std::nullopt);

    // "local:<path>" or "server:<host>:<name>": equal keys, same choice.
    QString selectionKey() const;
    // The project's name: the server's name for it, or the last component of
    // the local path (either separator); none when there is no path.
    std::optional<QString> displayName() const;

    // All five members, absent ones as null.
    Json toJson() const;
    // None unless the object makes a selection: only the JSON value true
    // makes a local one, which needs a path; a server one needs a host and a
    // project name. Values are read by their text form; null reads as absent.
    static std::optional<DeviceProjectSelection> fromJson(const Json& object);

    bool operator==(const DeviceProjectSelection&) const = default;
};

class DeviceProjectStore {
public:
    static constexpr const char* settingsKey = "device_project_selection_json";

    // The stored selection; none when nothing readable is stored.
    static QCoro::Task<std::optional<DeviceProjectSelection>> load();
    static QCoro::Task<> save(DeviceProjectSelection selection);
    static QCoro::Task<> clear();
};
