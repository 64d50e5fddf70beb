#include "services/servers/device_project_selection.h"

#include <QSettings>

#include "common/doc_values.h"
#include "common/file_names.h"

namespace {

// Keeps absent and empty apart: no value becomes JSON null, while an empty text stays an empty
// string.
Json textOrNull(const std::optional<QString>& text)
{
    return text ? Json(text->toStdString()) : Json(nullptr);
}

// The text form of a member; none when it is missing or null.
std::optional<QString> textOf(const Json& object, const char* key)
{
    const Json* value = DocValues::member(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    return QString::fromStdString(DocValues::asText(*value));
}

} // namespace

DeviceProjectSelection DeviceProjectSelection::local(QString path, std::optional<QString> md5)
{
    DeviceProjectSelection selection;
    selection.isLocal = true;
    selection.localPath = std::move(path);
    selection.expectedMd5 = std::move(md5);
    return selection;
}

DeviceProjectSelection DeviceProjectSelection::server(QString host, QString projectName, std::optional<QString> md5)
{
    DeviceProjectSelection selection;
    selection.serverHost = std::move(host);
    selection.serverProjectName = std::move(projectName);
    selection.expectedMd5 = std::move(md5);
    return selection;
}

// The MD5 is left out, so a choice keeps its key when only its expected MD5 changes, although
// operator== then reports a difference.
QString DeviceProjectSelection::selectionKey() const
{
    if (isLocal)
        return QStringLiteral("local:") + localPath.value_or(QString());
    return QStringLiteral("server:") + serverHost.value_or(QString()) + QLatin1Char(':')
         + serverProjectName.value_or(QString());
}

std::optional<QString> DeviceProjectSelection::displayName() const
{
    if (!isLocal)
        return serverProjectName;
    if (!localPath || localPath->isEmpty())
        return std::nullopt;
    return FileNames::lastComponent(*localPath);
}

Json DeviceProjectSelection::toJson() const
{
    Json object = Json::object();
    JsonMaps::setMember(object, "isLocal", isLocal);
    JsonMaps::setMember(object, "localPath", textOrNull(localPath));
    JsonMaps::setMember(object, "serverHost", textOrNull(serverHost));
    JsonMaps::setMember(object, "serverProjectName", textOrNull(serverProjectName));
    JsonMaps::setMember(object, "expectedMd5", textOrNull(expectedMd5));
    return object;
}

std::optional<DeviceProjectSelection> DeviceProjectSelection::fromJson(const Json& object)
{
    if (!object.is_object())
        return std::nullopt;
    const Json* isLocal = DocValues::member(object, "isLocal");
    // The type test must come before get<bool>, which throws on other JSON types. With isLocal as
    // the number 1 the object is read as a server choice, and gives none if it has no host or
    // project name.
    if (isLocal && isLocal->is_boolean() && isLocal->get<bool>()) {
        const std::optional<QString> path = textOf(object, "localPath");
        if (!path || path->isEmpty())
            return std::nullopt;
        return local(*path);
    }
    const std::optional<QString> host = textOf(object, "serverHost");
    const std::optional<QString> name = textOf(object, "serverProjectName");
    if (!host || host->isEmpty() || !name || name->isEmpty())
        return std::nullopt;
    return server(*host, *name, textOf(object, "expectedMd5"));
}

QCoro::Task<std::optional<DeviceProjectSelection>> DeviceProjectStore::load()
{
    const QString text = QSettings().value(QLatin1String(settingsKey)).toString();
    // A key that was never saved, or was cleared, reads as empty text and ends here before the
    // decoder sees it.
    if (text.isEmpty())
        co_return std::nullopt;
    try {
        co_return DeviceProjectSelection::fromJson(JsonDecode::decode(text.toUtf8()));
    } catch (const JsonDecode::Error&) {
        co_return std::nullopt;
    }
}

QCoro::Task<> DeviceProjectStore::save(DeviceProjectSelection selection)
{
    QSettings().setValue(QLatin1String(settingsKey), QString::fromStdString(JsonText::dump(selection.toJson())));
    co_return;
}

QCoro::Task<> DeviceProjectStore::clear()
{
    QSettings().remove(QLatin1String(settingsKey));
    co_return;
}
