#pragma once
// The file-choosing step behind the start screen's Open button. The dialog
// itself is shown by the start screen's view (the platform's on Windows, the
// player's own elsewhere); this turns what it handed over into a project
// path or a text for the user.

#include <optional>

#include <QString>
#include <QStringList>
#include <QUrl>

class PickProjectResult {
public:
    static PickProjectResult ok(QString path) { return {false, std::move(path), std::nullopt}; }
    static PickProjectResult failed(QString message) { return {false, std::nullopt, std::move(message)}; }
    static PickProjectResult cancelled() { return {true, std::nullopt, std::nullopt}; }

    bool isCancelled() const { return _cancelled; }
    const std::optional<QString>& path() const { return _path; }
    const std::optional<QString>& message() const { return _message; }

private:
    PickProjectResult(bool cancelled, std::optional<QString> path, std::optional<QString> message)
        : _cancelled(cancelled), _path(std::move(path)), _message(std::move(message))
    {
    }

    bool _cancelled;
    std::optional<QString> _path;
    std::optional<QString> _message;
};

class PickProjectFile {
public:
    // The notice for a file of another kind or one that is not on disk.
    static QString unsupportedMessage();
    // The dialog's filter: project files only.
    static QStringList nameFilters();
    // The same as plain patterns ("*.vede"), for a listing that matches
    // them whatever the letter case.
    static QStringList patterns();

    // The outcome for what the dialog handed over: nothing (cancelled or no
    // file) or the chosen file.
    static PickProjectResult fromDialog(const std::optional<QUrl>& picked);

    // The chosen file as an existing local project file, or none. A file the
    // dialog cannot hand over as a local path gets its place under
    // "picked_projects" in the documents folder prepared, but nothing is
    // copied there.
    static std::optional<QString> resolveToDiskPath(const QUrl& picked);
};
