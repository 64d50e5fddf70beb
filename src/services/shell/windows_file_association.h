#pragma once
// Registers the player as the program that opens ".vede", ".ekro" and
// ".tpxproj" files for the current Windows user, once per executable
// location: the registry values are rewritten only when the player was moved
// or reinstalled elsewhere, or when the last attempt failed.

#include <functional>
#include <string>
#include <string_view>

#include <QString>

class QSettings;

class WindowsFileAssociation {
public:
    // Writes one registry default value (key path under HKEY_CURRENT_USER,
    // value text); returns what went wrong, empty on success.
    using DefaultValueWriter = std::function<std::string(std::u16string_view keyPath, std::u16string_view value)>;

    // What the registration reads and writes; the running process's own
    // unless a caller hands in others.
    struct Environment {
        QString executablePath;    // absolute, with the platform's separators
        QSettings* settings = nullptr; // the preferences store (required)
        DefaultValueWriter setDefaultValue;
    };

    // The preferences key holding the executable path of the last
    // successful registration.
    static constexpr const char* registeredExeKey = "windows_registered_exe";

    // For the running executable, the preferences store and the Windows
    // registry. Failures are logged; the player goes on without them.
    static void registerAtStartupIfNeeded();
    static void registerAtStartupIfNeeded(const Environment& environment);

private:
    // Writes the six values in order; the first failure stops the rest and
    // is returned (with the value it stopped at), empty when all were written.
    static QString _register(const QString& exe, const DefaultValueWriter& setDefaultValue);
};
