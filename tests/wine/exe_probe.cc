// Reads what Windows shows of Dormel.exe, for the tests under Wine. Prints UTF-8 lines.
//
//   exe_probe version FILE   the version resource: "fixed <file version> <product version>", then
//                            "<name>=<value>" for each string of the US English, Unicode table
//   exe_probe msgbox         waits up to 30 s for a message box titled "Dormel", prints its text
//                            (line breaks as \n), presses its OK button
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

int Version(const wchar_t* file) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(file, &ignored);
  if (size == 0) return std::printf("no version resource\n"), 1;
  std::vector<char> data(size);
  if (!GetFileVersionInfoW(file, 0, size, data.data())) return 1;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &len)) return 1;
  std::printf("fixed %u.%u.%u.%u %u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
              HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS), HIWORD(fixed->dwProductVersionMS),
              LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS));
  for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName", L"LegalCopyright",
                              L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
    std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    wchar_t* value = nullptr;
    if (VerQueryValueW(data.data(), key.c_str(), reinterpret_cast<void**>(&value), &len) && len > 0) {
      std::printf("%s=%s\n", Utf8(name).c_str(), Utf8(value).c_str());
    }
  }
  return 0;
}

BOOL CALLBACK CollectStatic(HWND child, LPARAM out) {
  wchar_t cls[32];
  if (GetClassNameW(child, cls, 32) && lstrcmpiW(cls, L"Static") == 0) {
    wchar_t text[2048];
    int n = GetWindowTextW(child, text, 2048);
    if (n > 0) reinterpret_cast<std::wstring*>(out)->append(text, n);
  }
  return TRUE;
}

int MessageBoxText() {
  HWND box = nullptr;
  for (int i = 0; i < 300 && !box; ++i) {
    box = FindWindowW(L"#32770", L"Dormel");
    if (!box) Sleep(100);
  }
  if (!box) return std::printf("no message box\n"), 1;
  std::wstring text;
  EnumChildWindows(box, CollectStatic, reinterpret_cast<LPARAM>(&text));
  std::string shown;
  for (char c : Utf8(text)) {
    if (c == '\r') continue;
    shown += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  std::printf("%s\n", shown.c_str());
  std::fflush(stdout);
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && lstrcmpW(argv[1], L"version") == 0) return Version(argv[2]);
  if (argc == 2 && lstrcmpW(argv[1], L"msgbox") == 0) return MessageBoxText();
  std::fprintf(stderr, "usage: exe_probe version FILE | exe_probe msgbox\n");
  return 2;
}
