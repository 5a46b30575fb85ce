// The controller for Windows Core Audio. Every COM call runs on the job queue's thread, which
// lives in a single-threaded apartment; each operation opens the default output endpoint afresh
// and releases every interface before it returns.

#include <windows.h>

#include <endpointvolume.h>
#include <mmdeviceapi.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio/controller.h"
#include "audio/job_queue.h"
#include "base/win32.h"

namespace dormel::audio {
namespace {

using Microsoft::WRL::ComPtr;

// PKEY_Device_FriendlyName, spelled out here: MinGW's import libraries do not define it.
constexpr PROPERTYKEY kFriendlyName = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};

using base::Failed;

// The endpoint's friendly name, or "default output" when it cannot be read or is empty.
std::string DeviceName(IMMDevice* device) {
  ComPtr<IPropertyStore> store;
  if (FAILED(device->OpenPropertyStore(STGM_READ, &store))) return kDefaultDeviceName;
  PROPVARIANT value;
  PropVariantInit(&value);
  std::string name = kDefaultDeviceName;
  if (SUCCEEDED(store->GetValue(kFriendlyName, &value)) && value.vt == VT_LPWSTR &&
      value.pwszVal != nullptr && value.pwszVal[0] != L'\0') {
    name = base::Narrow(value.pwszVal);
  }
  PropVariantClear(&value);  // frees the string with CoTaskMemFree
  return name;
}

using EndpointBody = std::function<base::Status(IAudioEndpointVolume* volume, const std::string& name)>;

// Opens the default render endpoint for the console role and hands its volume interface and
// name to `body`. The holders release the volume interface, the device and the enumerator, in
// that order, on every way out.
base::Status withEndpoint(const EndpointBody& body) {
  ComPtr<IMMDeviceEnumerator> enumerator;
  HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                __uuidof(IMMDeviceEnumerator), &enumerator);
  if (FAILED(hr)) return Failed(hr);
  ComPtr<IMMDevice> device;
  hr = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device);
  if (FAILED(hr)) return Failed(hr);
  std::string name = DeviceName(device.Get());
  ComPtr<IAudioEndpointVolume> volume;
  hr = device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr, &volume);
  if (FAILED(hr)) return Failed(hr);
  return body(volume.Get(), name);
}

class winController final : public Controller {
 public:
  winController()
      : ops_(ThreadHooks{
            .enter = [this] { comReady_ = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) == S_OK; },
            .leave =
                [this] {
                  if (comReady_) CoUninitialize();
                },
        }) {}

  void Close() override { ops_.Close(); }

  base::Result<bool> IsMuted() override {
    return ops_.Call<bool>([]() -> base::Result<bool> {
      bool muted = false;
      base::Status st = withEndpoint([&](IAudioEndpointVolume* volume, const std::string&) -> base::Status {
        BOOL flag = FALSE;
        if (HRESULT hr = volume->GetMute(&flag); FAILED(hr)) return Failed(hr);
        muted = flag != FALSE;
        return {};
      });
      if (!st) return std::unexpected(std::move(st.error()));
      return muted;
    });
  }

  base::Status SetMute(bool muted) override {
    return ops_.Run([muted] {
      return withEndpoint([&](IAudioEndpointVolume* volume, const std::string&) -> base::Status {
        if (HRESULT hr = volume->SetMute(muted ? TRUE : FALSE, nullptr); FAILED(hr)) return Failed(hr);
        return {};
      });
    });
  }

  base::Status SetVolume(float level) override {
    level = std::clamp(level, 0.0f, 1.0f);
    return ops_.Run([level] {
      return withEndpoint([&](IAudioEndpointVolume* volume, const std::string&) -> base::Status {
        if (HRESULT hr = volume->SetMasterVolumeLevelScalar(level, nullptr); FAILED(hr)) return Failed(hr);
        return {};
      });
    });
  }

  base::Result<audio::Snapshot> Snapshot() override {
    return ops_.Call<audio::Snapshot>([]() -> base::Result<audio::Snapshot> {
      audio::Snapshot snap;
      base::Status st = withEndpoint([&](IAudioEndpointVolume* volume, const std::string& name) -> base::Status {
        float level = 0;
        if (HRESULT hr = volume->GetMasterVolumeLevelScalar(&level); FAILED(hr)) return Failed(hr);
        BOOL flag = FALSE;
        if (HRESULT hr = volume->GetMute(&flag); FAILED(hr)) return Failed(hr);
        snap = audio::Snapshot{.Volume = level, .Muted = flag != FALSE, .Device = name};
        return {};
      });
      if (!st) return std::unexpected(std::move(st.error()));
      return snap;
    });
  }

 private:
  bool comReady_ = false;  // touched only on the audio thread
  JobQueue ops_;           // last: its thread starts once everything above exists
};

}  // namespace

std::unique_ptr<Controller> New() { return std::make_unique<winController>(); }

}  // namespace dormel::audio
