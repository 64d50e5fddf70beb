#pragma once
// The player's file association in the current user's part of the Windows
// registry: the entries every platform shares (the open command and the six
// default values, in the order they are written), and the one registry call
// (windows_file_association_win32.cpp; elsewhere there is no registry). This
// header and the Win32 side use no Qt, so the Windows code can be checked
// anywhere. Texts are UTF-16, as the registry stores them.

#include <string>
#include <string_view>
#include <vector>

namespace FileAssociationRegistry {

// The ProgID the three project extensions point to.
inline constexpr std::u16string_view progId = u"ZADA.Project";

// One key under HKEY_CURRENT_USER and the text of its unnamed default value.
struct DefaultValue {
    std::u16string keyPath;
    std::u16string value;

    bool operator==(const DefaultValue&) const = default;
};

// The shell's open command for an executable: the path in double quotes, a
// space, and "%1" in double quotes (the file the user opened).
std::u16string openCommand(std::u16string_view executablePath);

// The six default values that make the executable open ".ekro", ".vede" and
// ".tpxproj" files, in the order they are written: the ProgID and its open
// command first, so an extension never points to a ProgID without one.
std::vector<DefaultValue> defaultValues(std::u16string_view executablePath);

// Writes `value` as the default value (REG_SZ) of `keyPath` under
// HKEY_CURRENT_USER, creating the key when it is missing. Returns what went
// wrong, with the Windows error code; empty when the value was written.
std::string setDefaultValue(std::u16string_view keyPath, std::u16string_view value);

} // namespace FileAssociationRegistry
