#pragma once
// The last project that opened, kept in the preferences store so that the
// next start can reopen it.

#include <optional>

#include <QString>

class RecentProject {
public:
    // The preferences key of the entry.
    static constexpr const char* settingsKey = "last_project_path";

    // Remembers `path` as it is, when it names a project file
    // (ProjectLoader::isPlayerProjectFile); other names leave the entry alone.
    static void save(const QString& path);

    // The remembered path, trimmed, when it is non-empty, a file exists there
    // and it names a project file; otherwise none. An entry that is no use
    // now stays stored: the file may come back (a drive mounted late).
    static std::optional<QString> storedPath();

    // Forgets the entry when it holds exactly `path` (letter case and blanks
    // count).
    static void clearIfSame(const QString& path);
};
