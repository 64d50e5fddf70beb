#include "services/project/opened_project.h"

#include <utility>

#include <QFileInfo>

OpenedProject::OpenedProject(Json document, QString path, QString identityKey, QObject* parent)
    : QObject(parent)
    , _document(std::move(document))
    , _path(std::move(path))
    , _identityKey(identityKey.isEmpty() ? _path : std::move(identityKey))
{
}

QString OpenedProject::name() const
{
    return QFileInfo(_path).completeBaseName();
}

int OpenedProject::pageCount() const
{
    const Json* pages = DocValues::member(_document, "pages");
    return pages && pages->is_array() ? int(pages->size()) : 0;
}
