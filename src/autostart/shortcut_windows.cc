// The startup entry on Windows: a shell link in the user's Startup folder, written by the
// Windows Script Host's shell object ("WScript.Shell") through COM automation.

#ifndef _WIN32
#error "Windows only"
#endif

#include <windows.h>

#include <oleauto.h>
#include <wrl/client.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "autostart/autostart.h"
#include "base/env.h"
#include "base/fileio.h"
#include "base/win32.h"

namespace dormel::autostart {
namespace {

using Microsoft::WRL::ComPtr;

constexpr const wchar_t* kDescription = L"Dormel \u2014 azaan audio guard";

using base::Failed;

// One VARIANT, cleared (its string freed, its object released) when it goes.
struct Variant {
  VARIANT v;
  Variant() { VariantInit(&v); }
  explicit Variant(const std::wstring& text) : Variant() {
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  }
  ~Variant() { VariantClear(&v); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
};

// The error of an automation exception: the object's own description of what went wrong, else
// the system's text for the exception's status code, else for the call's.
base::Error ExceptionError(HRESULT hr, EXCEPINFO& info) {
  if (info.pfnDeferredFillIn != nullptr) info.pfnDeferredFillIn(&info);
  std::wstring_view description(info.bstrDescription ? info.bstrDescription : L"", SysStringLen(info.bstrDescription));
  std::string text = base::NarrowLine(description);
  if (!text.empty()) return base::MakeError(text);
  return base::SystemError(static_cast<std::uint32_t>(FAILED(info.scode) ? info.scode : hr));
}

// Looks the member `name` up on `object` and invokes it as `kind` (DISPATCH_METHOD or
// DISPATCH_PROPERTYPUT) with at most one argument, storing any return value in `result`.
base::Result<void> Invoke(IDispatch* object, const wchar_t* name, WORD kind, Variant* arg, Variant* result) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return Failed(hr);

  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{};
  if (arg != nullptr) {
    params.rgvarg = &arg->v;
    params.cArgs = 1;
  }
  if (kind == DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &named;
    params.cNamedArgs = 1;
  }
  EXCEPINFO info{};
  hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &params, result ? &result->v : nullptr, &info, nullptr);
  base::Result<void> st;
  if (hr == DISP_E_EXCEPTION) {
    st = std::unexpected(ExceptionError(hr, info));
  } else if (FAILED(hr)) {
    st = Failed(hr);
  }
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  return st;
}

base::Result<void> Put(IDispatch* object, const wchar_t* name, const std::wstring& value) {
  Variant arg(value);
  return Invoke(object, name, DISPATCH_PROPERTYPUT, &arg, nullptr);
}

// The COM steps of writing the link; runs on a thread of its own inside a single-threaded
// apartment. The holders release the shortcut object, the IDispatch and the shell object, in
// that order, on every way out.
base::Result<void> WriteShortcut(const std::string& lnk, const std::wstring& target) {
  const wchar_t* progId = L"WScript.Shell";
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(progId, &clsid);
  if (FAILED(hr)) hr = CLSIDFromString(progId, &clsid);
  if (FAILED(hr)) return Failed(hr);

  ComPtr<IUnknown> object;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IUnknown, &object);
  if (FAILED(hr)) return Failed(hr);
  ComPtr<IDispatch> shell;
  hr = object.As(&shell);
  if (FAILED(hr)) return Failed(hr);

  ComPtr<IDispatch> shortcut;
  {
    Variant path(base::Widen(lnk));
    Variant created;
    DORMEL_TRY(Invoke(shell.Get(), L"CreateShortcut", DISPATCH_METHOD, &path, &created));
    hr = VariantChangeType(&created.v, &created.v, 0, VT_DISPATCH);
    if (FAILED(hr)) return Failed(hr);
    shortcut.Attach(created.v.pdispVal);  // the holder takes over the variant's reference
    created.v.vt = VT_EMPTY;
  }

  std::filesystem::path targetPath(target);
  DORMEL_TRY(Put(shortcut.Get(), L"TargetPath", targetPath.wstring()));
  DORMEL_TRY(Put(shortcut.Get(), L"WorkingDirectory", targetPath.parent_path().wstring()));
  // The picture and the description are niceties: the link works without them.
  (void)Put(shortcut.Get(), L"IconLocation", targetPath.wstring() + L",0");
  (void)Put(shortcut.Get(), L"Description", kDescription);
  return Invoke(shortcut.Get(), L"Save", DISPATCH_METHOD, nullptr, nullptr);
}

base::Result<std::wstring> ExecutablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::unexpected(base::SystemError(GetLastError()));
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

base::Result<std::wstring> AbsolutePath(const std::wstring& path) {
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return std::unexpected(base::SystemError(GetLastError()));
  std::wstring out(n, L'\0');
  n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(out.size()), out.data(), nullptr);
  if (n == 0 || n >= out.size()) return std::unexpected(base::SystemError(GetLastError()));
  out.resize(n);
  return out;
}

}  // namespace

base::Result<std::string> LnkPath() {
  std::string appdata = base::EnvironmentVariable("APPDATA");
  if (appdata.empty()) return base::Fail("file does not exist");
  return base::Utf8Of(base::PathOf(appdata) / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Startup" /
                      "Dormel.lnk");
}

base::Result<void> Enable() {
  std::string lnk = DORMEL_TRY(LnkPath());
  std::wstring target = DORMEL_TRY(AbsolutePath(DORMEL_TRY(ExecutablePath())));

  // The COM work gets a fresh thread in a single-threaded apartment, so that callers need no
  // COM set-up of their own; the caller waits for it.
  base::Result<void> result;
  std::thread writer([&] {
    bool com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) == S_OK;
    result = WriteShortcut(lnk, target);
    if (com) CoUninitialize();
  });
  writer.join();
  return result;
}

base::Result<void> Disable() {
  std::string lnk = DORMEL_TRY(LnkPath());
  if (DeleteFileW(base::Widen(lnk).c_str())) return {};
  DWORD err = GetLastError();
  if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return {};
  return base::Fail("remove " + lnk + ": " + base::SystemMessage(err));
}

const Messages& PlatformMessages() {
  static const Messages kWindows{
      "start-with-Windows setup failed: {}",
      "start-with-Windows shortcut created in the Startup folder",
      "start-with-Windows disabled (shortcut removed)",
      "start-with-Windows update failed: {}",
      "start-with-Windows enabled (shortcut created in Startup folder)",
      "start-with-Windows disabled (shortcut removed)",
  };
  return kWindows;
}

}  // namespace dormel::autostart
