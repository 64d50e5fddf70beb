// The Win32 registry calls. Compiled on Windows only (the build leaves
// *_win32.cpp out elsewhere, and a test checks it with a Windows cross
// compiler); free of Qt on purpose.

#include "platform/windows_file_association.h"

#include <string>

#include <windows.h>

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the registry's wide texts are UTF-16");

std::wstring wide(std::u16string_view text)
{
    return std::wstring(text.begin(), text.end());
}

std::string failure(const char* call, LSTATUS code)
{
    return std::string(call) + " failed with Windows error " + std::to_string(code);
}

// Closes the key on every path, also when writing the value failed.
class OpenKey {
public:
    OpenKey() = default;
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    ~OpenKey()
    {
        if (handle)
            RegCloseKey(handle);
    }
    HKEY handle = nullptr;
};

} // namespace

std::string FileAssociationRegistry::setDefaultValue(std::u16string_view keyPath, std::u16string_view value)
{
    // A NUL inside either text would cut it short without a word.
    if (keyPath.find(u'\0') != std::u16string_view::npos || value.find(u'\0') != std::u16string_view::npos)
        return "registry text holds a NUL character";
    // The byte count (below) must fit a DWORD.
    if (value.size() > (MAXDWORD - sizeof(wchar_t)) / sizeof(wchar_t))
        return "registry value too long";

    const std::wstring key = wide(keyPath);
    const std::wstring text = wide(value);

    OpenKey opened;
    const LSTATUS created = RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                            KEY_SET_VALUE, nullptr, &opened.handle, nullptr);
    if (created != ERROR_SUCCESS) {
        opened.handle = nullptr;
        return failure("RegCreateKeyEx", created);
    }

    // The unnamed value, UTF-16 with its terminating NUL: twice the code
    // units, plus 2.
    const auto bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t) + sizeof(wchar_t));
    const LSTATUS set = RegSetValueExW(opened.handle, nullptr, 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(text.c_str()), bytes);
    if (set != ERROR_SUCCESS)
        return failure("RegSetValueEx", set);
    return {};
}
