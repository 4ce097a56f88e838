// platform_text_win32.cpp - UTF-16 command line and console, ANSI names for
// the library.
#include <windows.h>

#include <io.h>
#include <shellapi.h>

#include "platform_text.h"
#include "win32_text.h"

namespace cli {

std::wstring to_wide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    }
    return wide;
}

std::string from_wide(const wchar_t* text, size_t length) {
    if (length == 0) return std::string();
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), bytes, nullptr, nullptr);
    }
    return utf8;
}

std::vector<std::string> command_line_words(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // If the wide command line cannot be split, the narrow arguments serve as they are. The test
    // of argc keeps the range empty when there is not even a program name.
    if (!wide) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::vector<std::string> words;
    for (int i = 1; i < count; ++i) words.push_back(from_wide(wide[i], wcslen(wide[i])));
    // The array and its strings are one block, freed in one call; from_wide has already copied the
    // words.
    LocalFree(wide);
    return words;
}

std::string library_text(const std::string& utf8) {
    std::wstring wide = to_wide(utf8);
    if (wide.empty()) return std::string();
    int bytes =
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), ansi.data(), bytes, nullptr,
                            nullptr);
    }
    return ansi;
}

void write_text(FILE* stream, const std::string& utf8) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    // GetConsoleMode succeeds only for a console, so output sent to a file or pipe skips this
    // branch and stays UTF-8. WriteConsoleW bypasses the stream's buffer, hence the flush before
    // it to keep the order.
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        // A console shows UTF-16 as it is, whatever its code page.
        fflush(stream);
        std::wstring wide = to_wide(utf8);
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    fwrite(utf8.data(), 1, utf8.size(), stream);
}

}  // namespace cli
