// Checks that the endpoint of the Wine prefix answers the way a real one does where Dormel relies
// on it. Prints one "name result" line per check, the HRESULTs in hexadecimal; exits 1 when the
// enumerator cannot be made.
#include <windows.h>

#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include <cstdio>

namespace {

void Show(const char* name, HRESULT hr) { std::printf("%s 0x%08lx\n", name, static_cast<unsigned long>(hr)); }

}  // namespace

int main() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IMMDeviceEnumerator* enumerator = nullptr;
  HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                reinterpret_cast<void**>(&enumerator));
  if (FAILED(hr)) {
    Show("create", hr);
    return 1;
  }
  IMMDevice* device = nullptr;
  Show("default-null", enumerator->GetDefaultAudioEndpoint(eRender, eConsole, nullptr));
  Show("default-bad-role", enumerator->GetDefaultAudioEndpoint(eRender, ERole_enum_count, &device));
  Show("default-capture", enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, &device));
  Show("default", enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device));
  IAudioEndpointVolume* volume = nullptr;
  Show("activate-other",
       device->Activate(__uuidof(IMMDeviceEnumerator), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&volume)));
  Show("activate",
       device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&volume)));
  Show("set-above-one", volume->SetMasterVolumeLevelScalar(1.5f, nullptr));
  Show("set-below-zero", volume->SetMasterVolumeLevelScalar(-0.1f, nullptr));
  Show("get-null", volume->GetMasterVolumeLevelScalar(nullptr));
  Show("mute-null", volume->GetMute(nullptr));
  Show("channel-out-of-range", volume->SetChannelVolumeLevelScalar(2, 0.5f, nullptr));
  BOOL muted = FALSE;
  volume->GetMute(&muted);
  Show("mute-unchanged", volume->SetMute(muted, nullptr));
  Show("mute-changed", volume->SetMute(!muted, nullptr));
  volume->SetMute(muted, nullptr);
  // Master level down to silence and back: silence loses the balance, as on Windows.
  volume->SetMasterVolumeLevelScalar(0.0f, nullptr);
  volume->SetMasterVolumeLevelScalar(0.8f, nullptr);
  float left = 0, right = 0;
  volume->GetChannelVolumeLevelScalar(0, &left);
  volume->GetChannelVolumeLevelScalar(1, &right);
  std::printf("channels %.3f %.3f\n", left, right);
  // A reference more and one less leaves the object alive; the last release frees it.
  volume->AddRef();
  std::printf("release-one-of-two %lu\n", volume->Release());
  std::printf("release-last %lu\n", volume->Release());
  std::printf("release-device %lu\n", device->Release());
  std::printf("release-enumerator %lu\n", enumerator->Release());
  // With every object gone, COM may unload the library.
  HMODULE loaded = GetModuleHandleW(L"mmdevapi.dll");
  FARPROC entry = loaded ? GetProcAddress(loaded, "DllCanUnloadNow") : nullptr;
  if (entry) Show("can-unload", reinterpret_cast<HRESULT(WINAPI*)()>(reinterpret_cast<void*>(entry))());
  CoUninitialize();
  return 0;
}
