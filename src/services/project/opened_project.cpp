/*
 * Keeps a loaded document with its path and key, and counts the pages up front so the count
 * outlives releaseDocument().
 */
#include "services/project/opened_project.h"

#include <utility>

#include <QFileInfo>

// An empty key falls back to _path, since path is already moved from; _path must therefore stay
// declared before _identityKey.
OpenedProject::OpenedProject(Json document, QString path, QString identityKey, QObject* parent)
    : QObject(parent)
    , _document(std::move(document))
    , _path(std::move(path))
    , _identityKey(identityKey.isEmpty() ? _path : std::move(identityKey))
{
    const Json* pages = DocValues::member(_document, "pages");
    _pageCount = pages && pages->is_array() ? int(pages->size()) : 0;
}

void OpenedProject::releaseDocument()
{
    Json().swap(_document);
}

QString OpenedProject::name() const
{
    return QFileInfo(_path).completeBaseName();
}
