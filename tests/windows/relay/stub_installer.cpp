// Stands in for the installer and for the client; each appends its line to the file named by
// ORVANE_RELAY_RECORD. Named like an installer ("...Setup...") it writes "installed" and its
// arguments and exits with the number in exit_code.txt beside itself (0 without one); under
// any other name it is the client: with "--stay <ms>" it runs that long and writes "client
// ended", otherwise it writes "restarted".
#include <windows.h>

#include <fstream>
#include <string>

namespace {

std::wstring folderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

std::string utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    wchar_t self[MAX_PATH * 4];
    GetModuleFileNameW(nullptr, self, DWORD(std::size(self)));
    const std::wstring path(self);
    const std::wstring folder = folderOf(path);
    wchar_t recordPath[MAX_PATH * 4] = L"";
    GetEnvironmentVariableW(L"ORVANE_RELAY_RECORD", recordPath, DWORD(std::size(recordPath)));
    std::ofstream record(recordPath, std::ios::app | std::ios::binary);
    if (path.find(L"Setup") != std::wstring::npos) {
        std::string line = "installed";
        for (int i = 1; i < argc; ++i) line += " " + utf8(argv[i]);
        record << line << "\n";
        record.close();
        int code = 0;
        std::ifstream exitCode((folder + L"\\exit_code.txt").c_str());
        exitCode >> code;
        return code;
    }
    if (argc >= 3 && std::wstring(argv[1]) == L"--stay") {
        Sleep(DWORD(std::stoul(argv[2])));
        record << "client ended\n";
        return 0;
    }
    record << "restarted\n";
    return 0;
}
