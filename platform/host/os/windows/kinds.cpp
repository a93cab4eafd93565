// The kinds of the handles the layer has seen, the code page of the machine's texts.
#include <clocale>
#include <mutex>
#include <unordered_map>

#include "platform/host/os/files.h"
#include "platform/host/os/windows/win.h"

namespace os {

namespace {

struct Kinds {
    std::mutex lock;
    std::unordered_map<std::intptr_t, Kind> known;
    std::unordered_map<std::intptr_t, bool> own;
};

Kinds& K() {
    static Kinds* k = new Kinds;  // used at exit by the restore steps
    return *k;
}

bool WinsockTakes(SOCKET s) {
    int type = 0;
    int len = sizeof type;
    return getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &len) == 0;
}

Kind Ask(Handle handle) {
    HANDLE h = Win(handle);
    DWORD mode = 0;
    switch (GetFileType(h)) {
        case FILE_TYPE_DISK:
            return Kind::kFile;
        case FILE_TYPE_CHAR:
            if (GetConsoleMode(h, &mode)) return Kind::kConsole;
            {
                DCB dcb{};
                dcb.DCBlength = sizeof dcb;
                if (GetCommState(h, &dcb)) return Kind::kSerial;
            }
            return Kind::kOther;
        case FILE_TYPE_PIPE:
            // A socket shows as a pipe to GetFileType.
            StartWinsock();
            if (WinsockTakes(static_cast<SOCKET>(handle.Value()))) return Kind::kSocket;
            if (AdoptedCopy(handle) != INVALID_SOCKET) return Kind::kSocket;
            return Kind::kPipe;
        default:
            return Kind::kOther;
    }
}

}  // namespace

Kind KindOf(Handle handle) {
    Kinds& k = K();
    {
        std::lock_guard<std::mutex> hold(k.lock);
        if (auto it = k.known.find(handle.Value()); it != k.known.end()) return it->second;
    }
    Kind kind = Ask(handle);
    std::lock_guard<std::mutex> hold(k.lock);
    k.known[handle.Value()] = kind;
    return kind;
}

void Record(Handle handle, Kind kind) {
    Kinds& k = K();
    std::lock_guard<std::mutex> hold(k.lock);
    k.known[handle.Value()] = kind;
    k.own[handle.Value()] = true;
}

bool Own(Handle handle) {
    Kinds& k = K();
    std::lock_guard<std::mutex> hold(k.lock);
    return k.own.count(handle.Value()) != 0;
}

void Forget(Handle handle) {
    Kinds& k = K();
    std::lock_guard<std::mutex> hold(k.lock);
    k.known.erase(handle.Value());
    k.own.erase(handle.Value());
}

namespace {

UINT TextCodePage() {
    UINT cp = GetConsoleCP();
    return cp ? cp : GetACP();
}

// std::filesystem reads a narrow path in the C library's code page: the same as Wide().
const bool kPathsInTextCodePage = [] {
    const std::string name = "." + std::to_string(TextCodePage());
    return std::setlocale(LC_CTYPE, name.c_str()) != nullptr;
}();

}  // namespace

std::wstring Wide(const char* text) {
    if (!text || !*text) return {};
    const UINT cp = TextCodePage();
    int n = MultiByteToWideChar(cp, 0, text, -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(cp, 0, text, -1, wide.data(), n);
    wide.resize(static_cast<std::size_t>(n - 1));
    return wide;
}

std::string Narrow(const wchar_t* text) {
    if (!text || !*text) return {};
    const UINT cp = TextCodePage();
    int n = WideCharToMultiByte(cp, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string narrow(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(cp, 0, text, -1, narrow.data(), n, nullptr, nullptr);
    narrow.resize(static_cast<std::size_t>(n - 1));
    return narrow;
}

std::string ErrorText(SystemError error) {
    if (error == kNotRegularFile) return "not a regular file";
    wchar_t* text = nullptr;
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string words = n && text ? Narrow(text) : "error " + std::to_string(error);
    if (text) LocalFree(text);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                              words.back() == '.'))
        words.pop_back();
    return words;
}

}  // namespace os
