// The scheme registered for this user in the registry under
// HKEY_CURRENT_USER\Software\Classes: no administrator rights needed.

#if defined(_WIN32)

#include <windows.h>

#include <string>

#include "host/links/scheme.h"

namespace links {

namespace {

/// Paths of this many wide characters or more may have been cut.
constexpr DWORD path_room = 520;

std::string to_utf8(const wchar_t* text, int length) {
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string out(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
    return out;
}

std::wstring to_wide(const std::string& text) {
    const int chars = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (chars <= 0) return {};
    std::wstring out(static_cast<std::size_t>(chars), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), chars);
    return out;
}

/// One REG_SZ value with its terminating NUL; null name for the key's default value.
bool set_value(const std::wstring& key, const wchar_t* name, const std::wstring& data) {
    const auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    return ::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name, REG_SZ, data.c_str(), bytes) == ERROR_SUCCESS;
}

}  // namespace

std::string register_scheme() {
    wchar_t module[path_room] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, module, path_room);
    if (length == 0 || length >= path_room) return {};
    const std::string utf8 = to_utf8(module, static_cast<int>(length));
    if (utf8.empty()) return {};

    const std::wstring key = std::wstring(L"Software\\Classes\\") + L"qk1varedi";
    const std::wstring command_key = key + L"\\shell\\open\\command";
    // The link takes the place of %1 as one argument, quoted.
    const std::wstring command = L"\"" + to_wide(utf8) + L"\" \"%1\"";

    wchar_t present[1072 / sizeof(wchar_t)] = {};
    DWORD size = sizeof present;
    if (::RegGetValueW(HKEY_CURRENT_USER, command_key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, present, &size) ==
            ERROR_SUCCESS &&
        std::wstring(present) == command)
        return {};

    if (!set_value(key, nullptr, L"URL:Ringfall Varedi") || !set_value(key, L"URL Protocol", L"") ||
        !set_value(command_key, nullptr, command))
        return "links: couldn't tell Windows this program opens qk1varedi://";
    return "links: qk1varedi:// opens this program (Windows, this user)";
}

}  // namespace links

#endif
