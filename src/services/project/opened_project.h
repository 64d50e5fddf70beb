#pragma once
// A project the shell has opened, as it is handed to the running screen: the
// loaded document and the file it came from. The screen plays a working copy
// of its own, so the shell may let this go once the screen has it.

#include <QObject>
#include <QString>

#include "common/doc_values.h"

class OpenedProject : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString path READ path CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(int pageCount READ pageCount CONSTANT)
    Q_PROPERTY(QString identityKey READ identityKey CONSTANT)

public:
    // `identityKey` names this opening of the project (the path when empty).
    OpenedProject(Json document, QString path, QString identityKey = {}, QObject* parent = nullptr);

    // The loaded document until the running screen has taken its working
    // copy; empty afterwards (releaseDocument).
    const Json& document() const { return _document; }
    // Lets the document go: the running screen plays its own copy, and a
    // project's document can be large. The page count stays known.
    void releaseDocument();
    // The project file as it was opened.
    const QString& path() const { return _path; }
    // What the running screen is told it plays: the opened file and when it
    // was last changed, so reopening an unchanged file gives the same key.
    const QString& identityKey() const { return _identityKey; }
    // The file's name without its extension ("Lobby" for "Lobby.vede").
    QString name() const;
    // The entries of "pages" (0 when it is not a list).
    int pageCount() const { return _pageCount; }

private:
    Json _document;
    QString _path;
    QString _identityKey;
    int _pageCount = 0;
};
