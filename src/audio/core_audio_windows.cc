// The controller for Windows Core Audio. Every COM call runs on the job queue's thread, which
// lives in a single-threaded apartment; each operation opens its endpoint (by ID, or the default
// output) afresh and releases every interface before it returns. A call that hangs in the audio
// service is given up after the queue's limit; its job owns everything it uses.

#ifndef _WIN32
#error "Windows only"
#endif

#include <windows.h>

#include <audiopolicy.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/controller.h"
#include "audio/job_queue.h"
#include "base/win32.h"

namespace dormel::audio {
namespace {

using Microsoft::WRL::ComPtr;

// PKEY_Device_FriendlyName, spelled out here: MinGW's import libraries do not define it.
constexpr PROPERTYKEY kFriendlyName = {{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}},
                                       14};

using base::Failed;

// The endpoint's friendly name, or "default output" when it cannot be read or is empty.
std::string DeviceName(IMMDevice* device) {
  ComPtr<IPropertyStore> store;
  if (FAILED(device->OpenPropertyStore(STGM_READ, &store))) return kDefaultDeviceName;
  PROPVARIANT value;
  PropVariantInit(&value);
  std::string name = kDefaultDeviceName;
  if (SUCCEEDED(store->GetValue(kFriendlyName, &value)) && value.vt == VT_LPWSTR && value.pwszVal != nullptr &&
      value.pwszVal[0] != L'\0') {
    name = base::Narrow(value.pwszVal);
  }
  PropVariantClear(&value);  // frees the string with CoTaskMemFree
  return name;
}

using EndpointBody = std::function<base::Result<void>(IMMDevice* device, IAudioEndpointVolume* volume)>;

// The endpoint with this ID, or the default render endpoint for the console role when the ID is
// empty.
base::Result<void> OpenDevice(IMMDeviceEnumerator* enumerator, const std::string& id, ComPtr<IMMDevice>& device) {
  HRESULT hr = id.empty() ? enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device)
                          : enumerator->GetDevice(base::Widen(id).c_str(), &device);
  if (FAILED(hr)) return Failed(hr);
  return {};
}

base::Result<void> NewEnumerator(ComPtr<IMMDeviceEnumerator>& enumerator) {
  HRESULT hr =
      CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator), &enumerator);
  if (FAILED(hr)) return Failed(hr);
  return {};
}

// Opens the endpoint and hands it and its volume interface to `body`. The holders release the
// volume interface, the device and the enumerator, in that order, on every way out.
base::Result<void> WithEndpoint(const std::string& id, const EndpointBody& body) {
  ComPtr<IMMDeviceEnumerator> enumerator;
  DORMEL_TRY(NewEnumerator(enumerator));
  ComPtr<IMMDevice> device;
  DORMEL_TRY(OpenDevice(enumerator.Get(), id, device));
  ComPtr<IAudioEndpointVolume> volume;
  HRESULT hr = device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr, &volume);
  if (FAILED(hr)) return Failed(hr);
  return body(device.Get(), volume.Get());
}

// The endpoint's ID, or empty when it cannot be read (later operations then act on the default).
std::string DeviceID(IMMDevice* device) {
  LPWSTR id = nullptr;
  if (FAILED(device->GetId(&id)) || id == nullptr) return {};
  std::string out = base::Narrow(id);
  CoTaskMemFree(id);
  return out;
}

// Whether any audio session on the endpoint is active: a stream that is running now.
base::Result<bool> HasActiveSession(IMMDevice* device) {
  ComPtr<IAudioSessionManager2> manager;
  HRESULT hr = device->Activate(__uuidof(IAudioSessionManager2), CLSCTX_ALL, nullptr, &manager);
  if (FAILED(hr)) return Failed(hr);
  ComPtr<IAudioSessionEnumerator> sessions;
  if (hr = manager->GetSessionEnumerator(&sessions); FAILED(hr)) return Failed(hr);
  int count = 0;
  if (hr = sessions->GetCount(&count); FAILED(hr)) return Failed(hr);
  for (int i = 0; i < count; ++i) {
    ComPtr<IAudioSessionControl> session;
    if (hr = sessions->GetSession(i, &session); FAILED(hr)) return Failed(hr);
    AudioSessionState state = AudioSessionStateInactive;
    if (hr = session->GetState(&state); FAILED(hr)) return Failed(hr);
    if (state == AudioSessionStateActive) return true;
  }
  return false;
}

class WinController final : public Controller {
 public:
  WinController()
      : ops_(ThreadHooks{
                 .enter = [com = comReady_] { *com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) == S_OK; },
                 .leave =
                     [com = comReady_] {
                       if (*com) CoUninitialize();
                     },
             },
             CallLimit{kCallLimit, "the Windows audio service"}) {}

  void Close() override { ops_.Close(); }
  void LimitCalls(std::chrono::milliseconds limit) override { ops_.SetLimit(limit); }

  base::Result<bool> IsMuted(const std::string& device) override {
    return ops_.Call<bool>([device]() -> base::Result<bool> {
      bool muted = false;
      DORMEL_TRY(WithEndpoint(device, [&](IMMDevice*, IAudioEndpointVolume* volume) -> base::Result<void> {
        BOOL flag = FALSE;
        if (HRESULT hr = volume->GetMute(&flag); FAILED(hr)) return Failed(hr);
        muted = flag != FALSE;
        return {};
      }));
      return muted;
    });
  }

  base::Result<void> SetMute(bool muted, const std::string& device) override {
    return ops_.Run([muted, device] {
      return WithEndpoint(device, [&](IMMDevice*, IAudioEndpointVolume* volume) -> base::Result<void> {
        if (HRESULT hr = volume->SetMute(muted ? TRUE : FALSE, nullptr); FAILED(hr)) return Failed(hr);
        return {};
      });
    });
  }

  base::Result<void> SetVolume(float level, const std::string& device) override {
    level = std::clamp(level, 0.0f, 1.0f);
    return ops_.Run([level, device] {
      return WithEndpoint(device, [&](IMMDevice*, IAudioEndpointVolume* volume) -> base::Result<void> {
        if (HRESULT hr = volume->SetMasterVolumeLevelScalar(level, nullptr); FAILED(hr)) return Failed(hr);
        return {};
      });
    });
  }

  base::Result<void> SetChannels(const std::vector<float>& levels, const std::string& device) override {
    return ops_.Run([levels, device] {
      return WithEndpoint(device, [&](IMMDevice*, IAudioEndpointVolume* volume) -> base::Result<void> {
        UINT count = 0;
        if (HRESULT hr = volume->GetChannelCount(&count); FAILED(hr)) return Failed(hr);
        if (count != levels.size()) {
          return base::Fail("cannot set the channels: the output has " + std::to_string(count) + ", not " +
                            std::to_string(levels.size()));
        }
        for (UINT i = 0; i < count; ++i) {
          float level = std::clamp(levels[i], 0.0f, 1.0f);
          if (HRESULT hr = volume->SetChannelVolumeLevelScalar(i, level, nullptr); FAILED(hr)) return Failed(hr);
        }
        return {};
      });
    });
  }

  base::Result<audio::Snapshot> Snapshot() override {
    return ops_.Call<audio::Snapshot>([]() -> base::Result<audio::Snapshot> {
      audio::Snapshot snap;
      DORMEL_TRY(WithEndpoint({}, [&](IMMDevice* device, IAudioEndpointVolume* volume) -> base::Result<void> {
        float level = 0;
        if (HRESULT hr = volume->GetMasterVolumeLevelScalar(&level); FAILED(hr)) return Failed(hr);
        BOOL flag = FALSE;
        if (HRESULT hr = volume->GetMute(&flag); FAILED(hr)) return Failed(hr);
        std::vector<float> channels;
        UINT count = 0;
        if (SUCCEEDED(volume->GetChannelCount(&count))) {
          for (UINT i = 0; i < count; ++i) {
            float c = 0;
            if (FAILED(volume->GetChannelVolumeLevelScalar(i, &c))) {
              channels.clear();  // a balance read in part is no balance
              break;
            }
            channels.push_back(c);
          }
        }
        snap = audio::Snapshot{.volume = level,
                               .muted = flag != FALSE,
                               .device = DeviceName(device),
                               .id = DeviceID(device),
                               .channels = std::move(channels)};
        return {};
      }));
      return snap;
    });
  }

  // A session that is active on the default capture endpoint of either role: calls often record
  // from the communications device.
  base::Result<bool> CaptureInUse() override {
    return ops_.Call<bool>([]() -> base::Result<bool> {
      ComPtr<IMMDeviceEnumerator> enumerator;
      DORMEL_TRY(NewEnumerator(enumerator));
      for (ERole role : {eConsole, eCommunications}) {
        ComPtr<IMMDevice> input;
        HRESULT hr = enumerator->GetDefaultAudioEndpoint(eCapture, role, &input);
        if (hr == E_NOTFOUND) return false;  // no input at all
        if (FAILED(hr)) return Failed(hr);
        if (DORMEL_TRY(HasActiveSession(input.Get()))) return true;
      }
      return false;
    });
  }

  // Present means known to the enumerator and active: an unplugged endpoint keeps its ID but is
  // no longer active.
  base::Result<bool> HasDevice(const std::string& device) override {
    return ops_.Call<bool>([device]() -> base::Result<bool> {
      ComPtr<IMMDeviceEnumerator> enumerator;
      DORMEL_TRY(NewEnumerator(enumerator));
      ComPtr<IMMDevice> found;
      HRESULT hr = device.empty() ? enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &found)
                                  : enumerator->GetDevice(base::Widen(device).c_str(), &found);
      if (hr == E_NOTFOUND) return false;
      if (FAILED(hr)) return Failed(hr);
      DWORD state = 0;
      if (hr = found->GetState(&state); FAILED(hr)) return Failed(hr);
      return state == DEVICE_STATE_ACTIVE;
    });
  }

 private:
  // Touched only on the audio thread, which may outlive the controller when a call hangs.
  std::shared_ptr<bool> comReady_ = std::make_shared<bool>(false);
  JobQueue ops_;  // last: its thread starts once everything above exists
};

}  // namespace

std::unique_ptr<Controller> New() { return std::make_unique<WinController>(); }

}  // namespace dormel::audio
