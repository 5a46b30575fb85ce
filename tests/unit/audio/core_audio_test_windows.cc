// The Core Audio controller against the real endpoint of the machine (under Wine: Wine's
// mmdevapi with whatever audio driver it finds). Each outcome is checked against the same call
// made directly: success where the platform succeeds, the system's text where it fails.

#include <windows.h>

#include <audiopolicy.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>
#include <wrl/client.h>
// After the interface headers, so that only the property keys below are defined here.
#include <initguid.h>
#include <functiondiscoverykeys_devpkey.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audio/controller.h"
#include "base/win32.h"

namespace dormel::audio {
namespace {

using Microsoft::WRL::ComPtr;

using RawBody = std::function<HRESULT(IMMDevice*, IAudioEndpointVolume*)>;

// The test's own, direct view of the default output: opens it on a fresh COM thread and runs
// `body`; the first failing status on the way, or the body's.
HRESULT WithRawEndpoint(const RawBody& body) {
  HRESULT result = S_OK;
  std::thread([&] {
    HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    result = [&]() -> HRESULT {
      ComPtr<IMMDeviceEnumerator> enumerator;
      HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, IID_PPV_ARGS(&enumerator));
      if (FAILED(hr)) return hr;
      ComPtr<IMMDevice> device;
      if (hr = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device); FAILED(hr)) return hr;
      ComPtr<IAudioEndpointVolume> volume;
      if (hr = device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr, &volume); FAILED(hr)) return hr;
      return body(device.Get(), volume.Get());
    }();
    if (SUCCEEDED(init)) CoUninitialize();
  }).join();
  return result;
}

std::string RawFriendlyName(IMMDevice* device) {
  ComPtr<IPropertyStore> store;
  if (FAILED(device->OpenPropertyStore(STGM_READ, &store))) return "";
  PROPVARIANT value;
  PropVariantInit(&value);
  std::string name;
  if (SUCCEEDED(store->GetValue(PKEY_Device_FriendlyName, &value)) && value.vt == VT_LPWSTR) {
    name = base::Narrow(value.pwszVal);
  }
  PropVariantClear(&value);
  return name;
}

// Set where the test run provides an output device (a PulseAudio server for Wine's driver), so
// that the device path cannot quietly turn into the no-device path.
bool ExpectDevice() {
  wchar_t buf[8];
  return GetEnvironmentVariableW(L"DORMEL_EXPECT_AUDIO_DEVICE", buf, 8) > 0;
}

std::string Text(HRESULT hr) { return base::SystemMessage(static_cast<std::uint32_t>(hr)); }

class CoreAudioTest : public testing::Test {
 protected:
  // The controller is made after the test's own first look: Wine loads its audio driver at the
  // first enumeration in a process, which can take seconds on a busy machine, and that one-time
  // load is not what the controller's call limit is for.
  void SetUp() override {
    saved_ = WithRawEndpoint([&](IMMDevice*, IAudioEndpointVolume* v) {
      HRESULT hr = v->GetMasterVolumeLevelScalar(&level_);
      return FAILED(hr) ? hr : v->GetMute(&muted_);
    });
    controller_ = New();
    if (ExpectDevice()) {
      ASSERT_TRUE(SUCCEEDED(saved_)) << "no output device: " << Text(saved_);
    }
  }
  void TearDown() override {
    if (controller_) controller_->Close();
    if (FAILED(saved_)) return;
    WithRawEndpoint([&](IMMDevice*, IAudioEndpointVolume* v) {
      v->SetMasterVolumeLevelScalar(level_, nullptr);
      return v->SetMute(muted_, nullptr);
    });
  }

  std::unique_ptr<Controller> controller_;
  HRESULT saved_ = S_OK;
  float level_ = 0;
  BOOL muted_ = FALSE;
};

TEST_F(CoreAudioTest, SnapshotReadsTheDefaultEndpointOrReportsTheSystemsText) {
  float level = -1;
  BOOL muted = FALSE;
  std::string name;
  HRESULT hr = WithRawEndpoint([&](IMMDevice* d, IAudioEndpointVolume* v) {
    name = RawFriendlyName(d);
    HRESULT h = v->GetMasterVolumeLevelScalar(&level);
    return FAILED(h) ? h : v->GetMute(&muted);
  });

  auto snap = controller_->Snapshot();
  if (FAILED(hr)) {
    ASSERT_FALSE(snap.has_value());
    EXPECT_EQ(snap.error().message, Text(hr));
    return;
  }
  ASSERT_TRUE(snap.has_value()) << snap.error().message;
  EXPECT_EQ(snap->volume, level);
  EXPECT_EQ(snap->muted, muted != FALSE);
  EXPECT_EQ(snap->device, name.empty() ? std::string(kDefaultDeviceName) : name);
  EXPECT_FALSE(snap->device.empty());
}

TEST_F(CoreAudioTest, SetVolumeClampsAndReportsTheSystemsText) {
  struct Case {
    float level, applied;
  };
  for (Case c : {Case{-0.2f, 0.0f}, Case{1.5f, 1.0f}, Case{0.37f, 0.37f}}) {
    SCOPED_TRACE(c.level);
    // Move the endpoint away from the target first, so that the controller's own effect shows.
    float away = c.applied > 0.5f ? 0.25f : 0.75f;
    HRESULT hr = WithRawEndpoint([&](IMMDevice*, IAudioEndpointVolume* v) {
      HRESULT h = v->SetMasterVolumeLevelScalar(away, nullptr);
      return FAILED(h) ? h : v->SetMasterVolumeLevelScalar(c.applied, nullptr);
    });
    if (SUCCEEDED(hr)) {
      WithRawEndpoint(
          [&](IMMDevice*, IAudioEndpointVolume* v) { return v->SetMasterVolumeLevelScalar(away, nullptr); });
    }

    auto st = controller_->SetVolume(c.level);
    if (FAILED(hr)) {
      ASSERT_FALSE(st.has_value());
      EXPECT_EQ(st.error().message, Text(hr));
      continue;
    }
    ASSERT_TRUE(st.has_value()) << st.error().message;
    float now = -1;
    ASSERT_HRESULT_SUCCEEDED(
        WithRawEndpoint([&](IMMDevice*, IAudioEndpointVolume* v) { return v->GetMasterVolumeLevelScalar(&now); }));
    EXPECT_NEAR(now, c.applied, 1e-4);
  }
}

TEST_F(CoreAudioTest, SetMuteAndIsMutedFollowTheEndpoint) {
  // Whether the endpoint keeps a mute flag from one opening to the next (Wine's keeps it only in
  // the interface it was set on).
  auto setThenRead = [](BOOL value) {
    BOOL read = !value;
    WithRawEndpoint([&](IMMDevice*, IAudioEndpointVolume* v) { return v->SetMute(value, nullptr); });
    WithRawEndpoint([&](IMMDevice*, IAudioEndpointVolume* v) { return v->GetMute(&read); });
    return read;
  };
  bool keepsFlag = setThenRead(TRUE) != FALSE && setThenRead(FALSE) == FALSE;

  for (bool flag : {true, false, true}) {
    SCOPED_TRACE(flag);
    HRESULT hr =
        WithRawEndpoint([&](IMMDevice*, IAudioEndpointVolume* v) { return v->SetMute(flag ? FALSE : TRUE, nullptr); });

    auto st = controller_->SetMute(flag);
    if (FAILED(hr)) {
      ASSERT_FALSE(st.has_value());
      EXPECT_EQ(st.error().message, Text(hr));
      auto muted = controller_->IsMuted();
      ASSERT_FALSE(muted.has_value());
      EXPECT_EQ(muted.error().message, Text(hr));
      continue;
    }
    ASSERT_TRUE(st.has_value()) << st.error().message;
    BOOL raw = FALSE;
    ASSERT_HRESULT_SUCCEEDED(WithRawEndpoint([&](IMMDevice*, IAudioEndpointVolume* v) { return v->GetMute(&raw); }));
    if (keepsFlag) {
      EXPECT_EQ(raw != FALSE, flag);
    }
    auto muted = controller_->IsMuted();
    ASSERT_TRUE(muted.has_value()) << muted.error().message;
    EXPECT_EQ(*muted, raw != FALSE);
  }
}

TEST_F(CoreAudioTest, CallsFromManyThreadsAllGetAnAnswer) {
  auto first = controller_->Snapshot();
  std::vector<std::thread> callers;
  std::vector<int> agreed(4, 0);
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        auto snap = controller_->Snapshot();
        bool same = snap.has_value() == first.has_value() &&
                    (snap ? snap->device == first->device : snap.error().message == first.error().message);
        agreed[t] += same ? 1 : 0;
      }
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(agreed, std::vector<int>(4, 10));
}

TEST(CoreAudioClosed, EveryOperationFailsAfterClose) {
  auto c = New();
  c->Close();
  EXPECT_EQ(c->Snapshot().error().message, kClosedMessage);
  EXPECT_EQ(c->IsMuted().error().message, kClosedMessage);
  EXPECT_EQ(c->SetMute(true).error().message, kClosedMessage);
  EXPECT_EQ(c->SetVolume(0.5f).error().message, kClosedMessage);
  EXPECT_EQ(c->CaptureInUse().error().message, kClosedMessage);
}

// Wine's own endpoints: nothing records during the test, so there is no call, or no input device
// at all; anything else is the system's refusal, in its words (Wine 8 does not list sessions).
TEST_F(CoreAudioTest, NothingRecordingIsNoCall) {
  HRESULT hr = S_OK;
  std::thread([&] {
    HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ComPtr<IMMDeviceEnumerator> enumerator;
    hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, IID_PPV_ARGS(&enumerator));
    ComPtr<IMMDevice> input;
    if (SUCCEEDED(hr)) hr = enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, &input);
    ComPtr<IAudioSessionManager2> sessions;
    if (SUCCEEDED(hr)) hr = input->Activate(__uuidof(IAudioSessionManager2), CLSCTX_ALL, nullptr, &sessions);
    ComPtr<IAudioSessionEnumerator> list;
    if (SUCCEEDED(hr)) hr = sessions->GetSessionEnumerator(&list);
    list.Reset();
    sessions.Reset();
    input.Reset();
    enumerator.Reset();
    if (SUCCEEDED(init)) CoUninitialize();
  }).join();
  auto inUse = controller_->CaptureInUse();
  if (FAILED(hr) && hr != E_NOTFOUND) {
    ASSERT_FALSE(inUse.has_value());
    EXPECT_EQ(inUse.error().message, Text(hr));
    return;
  }
  ASSERT_TRUE(inUse.has_value()) << inUse.error().message;
  EXPECT_FALSE(*inUse);
}

}  // namespace
}  // namespace dormel::audio
