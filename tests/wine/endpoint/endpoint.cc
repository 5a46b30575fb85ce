// A virtual audio endpoint: the multimedia device enumerator with one render device whose
// state lives in a file (state.h). Built as mmdevapi.dll, it stands in for the system's own in a
// Wine prefix. Every call reads the file afresh and every change writes it back, so the test
// on the Linux side sees and steers the device between any two calls. Like a real endpoint it
// checks its arguments, refuses levels outside 0..1 with E_INVALIDARG, answers SetMute with
// S_FALSE when nothing changes, counts references and frees each object with its last Release.

#include <windows.h>

#include <audioclient.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>

#include "state.h"

namespace endpoint {
namespace {

// PKEY_Device_FriendlyName; MinGW's import libraries do not define it.
constexpr PROPERTYKEY kFriendlyName = {{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}},
                                       14};
constexpr float kMinDb = -65.25f;  // the range a typical endpoint reports
constexpr float kStepDb = 0.03125f;

std::atomic<long> live{0};  // objects alive, class factories included
std::atomic<long> locks{0};
std::mutex mu;  // one change of the state file at a time

std::string Num(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

// Runs `body` on the state read afresh, journals the call, and saves the state when the body
// succeeded and asked for it. While the state says so, the call first waits, as calls into a
// hung audio service do.
template <typename Body>
HRESULT WithState(const char* call, const std::string& arg, Body body) {
  while (Load().stall) Sleep(50);
  std::lock_guard lock(mu);
  State s = Load();
  bool save = false;
  HRESULT hr = body(s, save);
  if (SUCCEEDED(hr) && save) Save(s);
  Journal(call, arg, hr, s, live.load());
  return hr;
}

bool Unit(float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; }

float ToDb(float scalar) { return scalar <= 0 ? kMinDb : std::max(kMinDb, 20.0f * std::log10(scalar)); }
float FromDb(float db) { return db <= kMinDb ? 0.0f : std::pow(10.0f, db / 20.0f); }

// Sets the master level as Windows does: the channels follow in their ratio, which silence loses
// (every channel at zero has no ratio left to keep).
void SetMaster(State& s, float v) {
  s.level = v;
  if (v <= 0) s.balance[0] = s.balance[1] = 1;
}

// Sets one channel and moves the master to the louder channel, keeping the other where it was.
void SetChannel(State& s, unsigned ch, float v) {
  float c[2] = {s.channel(0), s.channel(1)};
  c[ch] = v;
  float top = std::max(c[0], c[1]);
  s.level = top;
  if (top > 0) {
    s.balance[0] = c[0] / top;
    s.balance[1] = c[1] / top;
  }
}

wchar_t* TaskString(const std::wstring& text) {
  auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out) std::copy(text.c_str(), text.c_str() + text.size() + 1, out);
  return out;
}

// Reference counting shared by every object of the endpoint.
template <typename... Interfaces>
class Object : public Interfaces... {
 public:
  Object() { ++live; }
  virtual ~Object() { --live; }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

 protected:
  ULONG addRef() { return ++refs_; }
  ULONG release() {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  // QueryInterface for IUnknown and `Interfaces`, handing out the first that matches.
  HRESULT query(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown) {
      *out = static_cast<IUnknown*>(static_cast<typename First<Interfaces...>::type*>(this));
    } else {
      ((*out == nullptr && iid == __uuidof(Interfaces) ? (*out = static_cast<Interfaces*>(this), 0) : 0), ...);
    }
    if (!*out) return E_NOINTERFACE;
    addRef();
    return S_OK;
  }

 private:
  template <typename T, typename...>
  struct First {
    using type = T;
  };
  std::atomic<ULONG> refs_{1};
};

#define DORMEL_UNKNOWN                                                                                  \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return query(iid, out); } \
  ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }                                        \
  ULONG STDMETHODCALLTYPE Release() override { return release(); }

// Calls on an object made for a device that is no longer there fail as they do on Windows.
HRESULT Gone(const State& s, const std::wstring& id) {
  return s.present() && s.id == id ? S_OK : AUDCLNT_E_DEVICE_INVALIDATED;
}

class Volume final : public Object<IAudioEndpointVolume> {
 public:
  explicit Volume(std::wstring id) : id_(std::move(id)) {}
  DORMEL_UNKNOWN

  HRESULT STDMETHODCALLTYPE RegisterControlChangeNotify(IAudioEndpointVolumeCallback* cb) override {
    return cb ? S_OK : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE UnregisterControlChangeNotify(IAudioEndpointVolumeCallback* cb) override {
    return cb ? S_OK : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE GetChannelCount(UINT* n) override {
    if (!n) return E_POINTER;
    *n = 2;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetMasterVolumeLevel(float db, LPCGUID) override {
    return set("SetMasterVolumeLevel", Num(db), db >= kMinDb && db <= 0, [&](State& s) { SetMaster(s, FromDb(db)); });
  }
  HRESULT STDMETHODCALLTYPE SetMasterVolumeLevelScalar(float v, LPCGUID) override {
    return set("SetMasterVolumeLevelScalar", Num(v), Unit(v), [&](State& s) { SetMaster(s, v); });
  }
  HRESULT STDMETHODCALLTYPE GetMasterVolumeLevel(float* db) override {
    return get("GetMasterVolumeLevel", db, [&](const State& s) { *db = ToDb(s.level); });
  }
  HRESULT STDMETHODCALLTYPE GetMasterVolumeLevelScalar(float* v) override {
    return get("GetMasterVolumeLevelScalar", v, [&](const State& s) { *v = s.level; });
  }
  HRESULT STDMETHODCALLTYPE SetChannelVolumeLevel(UINT ch, float db, LPCGUID) override {
    return set("SetChannelVolumeLevel", std::to_string(ch) + ":" + Num(db), ch < 2 && db >= kMinDb && db <= 0,
               [&](State& s) { SetChannel(s, ch, FromDb(db)); });
  }
  HRESULT STDMETHODCALLTYPE SetChannelVolumeLevelScalar(UINT ch, float v, LPCGUID) override {
    return set("SetChannelVolumeLevelScalar", std::to_string(ch) + ":" + Num(v), ch < 2 && Unit(v),
               [&](State& s) { SetChannel(s, ch, v); });
  }
  HRESULT STDMETHODCALLTYPE GetChannelVolumeLevel(UINT ch, float* db) override {
    if (ch >= 2) return E_INVALIDARG;
    return get("GetChannelVolumeLevel", db, [&](const State& s) { *db = ToDb(s.channel(ch)); });
  }
  HRESULT STDMETHODCALLTYPE GetChannelVolumeLevelScalar(UINT ch, float* v) override {
    if (ch >= 2) return E_INVALIDARG;
    return get("GetChannelVolumeLevelScalar", v, [&](const State& s) { *v = s.channel(ch); });
  }
  // S_FALSE, in the journal too, when the flag already was as asked.
  HRESULT STDMETHODCALLTYPE SetMute(BOOL mute, LPCGUID) override {
    return WithState("SetMute", mute ? "1" : "0", [&](State& s, bool& save) -> HRESULT {
      if (HRESULT hr = Gone(s, id_); FAILED(hr)) return hr;
      if (FAILED(s.failSet)) return s.failSet;
      if (s.muted == (mute != FALSE)) return S_FALSE;
      s.muted = mute != FALSE;
      save = true;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE GetMute(BOOL* mute) override {
    return get("GetMute", mute, [&](const State& s) { *mute = s.muted ? TRUE : FALSE; });
  }
  HRESULT STDMETHODCALLTYPE GetVolumeStepInfo(UINT* step, UINT* count) override {
    if (!step || !count) return E_POINTER;
    State s = Load();
    *count = 101;
    *step = static_cast<UINT>(std::lround(s.level * 100));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE VolumeStepUp(LPCGUID) override {
    return set("VolumeStepUp", "", true, [](State& s) { s.level = std::min(1.0f, s.level + 0.01f); });
  }
  HRESULT STDMETHODCALLTYPE VolumeStepDown(LPCGUID) override {
    return set("VolumeStepDown", "", true, [](State& s) { s.level = std::max(0.0f, s.level - 0.01f); });
  }
  HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD* mask) override {
    if (!mask) return E_POINTER;
    *mask = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetVolumeRange(float* min, float* max, float* step) override {
    if (!min || !max || !step) return E_POINTER;
    *min = kMinDb;
    *max = 0;
    *step = kStepDb;
    return S_OK;
  }

 private:
  template <typename Change>
  HRESULT set(const char* call, const std::string& arg, bool valid, Change change) {
    return WithState(call, arg, [&](State& s, bool& save) -> HRESULT {
      if (HRESULT hr = Gone(s, id_); FAILED(hr)) return hr;
      if (!valid) return E_INVALIDARG;
      if (FAILED(s.failSet)) return s.failSet;
      change(s);
      save = true;
      return S_OK;
    });
  }
  template <typename T, typename Read>
  HRESULT get(const char* call, T* out, Read read) {
    if (!out) return E_POINTER;
    return WithState(call, "", [&](State& s, bool&) -> HRESULT {
      if (HRESULT hr = Gone(s, id_); FAILED(hr)) return hr;
      if (FAILED(s.failGet)) return s.failGet;
      read(s);
      return S_OK;
    });
  }

  std::wstring id_;
};

class Properties final : public Object<IPropertyStore> {
 public:
  explicit Properties(std::wstring name) : name_(std::move(name)) {}
  DORMEL_UNKNOWN

  HRESULT STDMETHODCALLTYPE GetCount(DWORD* n) override {
    if (!n) return E_POINTER;
    *n = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAt(DWORD i, PROPERTYKEY* key) override {
    if (!key) return E_POINTER;
    if (i != 0) return E_INVALIDARG;
    *key = kFriendlyName;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override {
    if (!value) return E_POINTER;
    PropVariantInit(value);
    if (key.fmtid != kFriendlyName.fmtid || key.pid != kFriendlyName.pid) return S_OK;  // VT_EMPTY
    value->pwszVal = TaskString(name_);
    if (!value->pwszVal) return E_OUTOFMEMORY;
    value->vt = VT_LPWSTR;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY, REFPROPVARIANT) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE Commit() override { return STG_E_ACCESSDENIED; }

 private:
  std::wstring name_;
};

class Device final : public Object<IMMDevice, IMMEndpoint> {
 public:
  explicit Device(std::wstring id) : id_(std::move(id)) {}
  DORMEL_UNKNOWN

  HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD, PROPVARIANT*, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return WithState("Activate", "", [&](State& s, bool&) -> HRESULT {
      if (HRESULT hr = Gone(s, id_); FAILED(hr)) return hr;
      if (FAILED(s.failActivate)) return s.failActivate;
      if (iid != __uuidof(IAudioEndpointVolume)) return E_NOINTERFACE;
      auto* v = new (std::nothrow) Volume(id_);
      if (!v) return E_OUTOFMEMORY;
      *out = static_cast<IAudioEndpointVolume*>(v);
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD mode, IPropertyStore** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (mode != STGM_READ && mode != STGM_WRITE && mode != STGM_READWRITE) return E_INVALIDARG;
    return WithState("OpenPropertyStore", "", [&](State& s, bool&) -> HRESULT {
      if (HRESULT hr = Gone(s, id_); FAILED(hr)) return hr;
      if (FAILED(s.failProps)) return s.failProps;
      if (mode != STGM_READ) return E_ACCESSDENIED;
      auto* p = new (std::nothrow) Properties(s.name);
      if (!p) return E_OUTOFMEMORY;
      *out = p;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE GetId(LPWSTR* out) override {
    if (!out) return E_POINTER;
    *out = TaskString(id_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetState(DWORD* state) override {
    if (!state) return E_POINTER;
    State s = Load();
    *state = s.present() && s.id == id_ ? DEVICE_STATE_ACTIVE : DEVICE_STATE_NOTPRESENT;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataFlow(EDataFlow* flow) override {
    if (!flow) return E_POINTER;
    *flow = eRender;
    return S_OK;
  }

 private:
  std::wstring id_;
};

class Collection final : public Object<IMMDeviceCollection> {
 public:
  explicit Collection(std::wstring id) : id_(std::move(id)) {}
  DORMEL_UNKNOWN

  HRESULT STDMETHODCALLTYPE GetCount(UINT* n) override {
    if (!n) return E_POINTER;
    *n = id_.empty() ? 0 : 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Item(UINT i, IMMDevice** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (id_.empty() || i != 0) return E_INVALIDARG;
    auto* d = new (std::nothrow) Device(id_);
    if (!d) return E_OUTOFMEMORY;
    *out = d;
    return S_OK;
  }

 private:
  std::wstring id_;  // empty: no device
};

class Enumerator final : public Object<IMMDeviceEnumerator> {
 public:
  DORMEL_UNKNOWN

  HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow flow, DWORD mask, IMMDeviceCollection** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (flow < eRender || flow > eAll || mask == 0 || (mask & ~DWORD{DEVICE_STATEMASK_ALL})) return E_INVALIDARG;
    State s = Load();
    bool listed = s.present() && flow != eCapture && (mask & DEVICE_STATE_ACTIVE);
    auto* c = new (std::nothrow) Collection(listed ? s.id : std::wstring());
    if (!c) return E_OUTOFMEMORY;
    *out = c;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (flow != eRender && flow != eCapture) return E_INVALIDARG;
    if (role < eConsole || role >= ERole_enum_count) return E_INVALIDARG;
    return WithState("GetDefaultAudioEndpoint", "", [&](State& s, bool&) -> HRESULT {
      if (FAILED(s.failDefault)) return s.failDefault;
      if (!s.present() || flow == eCapture) return E_NOTFOUND;
      return Hand(s.id, out);
    });
  }
  HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR id, IMMDevice** out) override {
    if (!id || !out) return E_POINTER;
    *out = nullptr;
    std::string arg;
    for (const wchar_t* c = id; *c; ++c) arg += *c < 128 ? static_cast<char>(*c) : '?';
    return WithState("GetDevice", arg, [&](State& s, bool&) -> HRESULT {
      if (FAILED(s.failDefault)) return s.failDefault;
      if (!s.present() || s.id != id) return E_NOTFOUND;
      return Hand(s.id, out);
    });
  }
  HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient* client) override {
    return client ? S_OK : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient* client) override {
    return client ? S_OK : E_POINTER;
  }

 private:
  static HRESULT Hand(const std::wstring& id, IMMDevice** out) {
    auto* d = new (std::nothrow) Device(id);
    if (!d) return E_OUTOFMEMORY;
    *out = static_cast<IMMDevice*>(d);
    return S_OK;
  }
};

class Factory final : public Object<IClassFactory> {
 public:
  DORMEL_UNKNOWN

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    HRESULT hr;
    {
      std::lock_guard lock(mu);
      State s = Load();
      hr = s.failCreate;
      // What the program still holds from earlier calls, this factory left out.
      Journal("CreateInstance", "", hr, s, live.load() - 1);
    }
    if (FAILED(hr)) return hr;
    auto* e = new (std::nothrow) Enumerator();
    if (!e) return E_OUTOFMEMORY;
    hr = e->QueryInterface(iid, out);
    e->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    locks += lock ? 1 : -1;
    return S_OK;
  }
};

}  // namespace
}  // namespace endpoint

extern "C" HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (clsid != __uuidof(MMDeviceEnumerator)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* f = new (std::nothrow) endpoint::Factory();
  if (!f) return E_OUTOFMEMORY;
  HRESULT hr = f->QueryInterface(iid, out);
  f->Release();
  return hr;
}

extern "C" HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
  return endpoint::live.load() == 0 && endpoint::locks.load() == 0 ? S_OK : S_FALSE;
}
