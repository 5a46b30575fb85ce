// A virtual audio endpoint: the multimedia device enumerator with render devices whose state
// lives in a file (state.h). Built as mmdevapi.dll, it stands in for the system's own in a
// Wine prefix. Every call reads the file afresh and every change writes it back, so the test
// on the Linux side sees and steers the device between any two calls. Like a real endpoint it
// checks its arguments, refuses levels outside 0..1 with E_INVALIDARG, answers SetMute with
// S_FALSE when nothing changes, counts references and frees each object with its last Release.

#include <windows.h>

#include <audioclient.h>
#include <audiopolicy.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "state.h"

namespace endpoint {
namespace {

// PKEY_Device_FriendlyName; MinGW's import libraries do not define it.
constexpr PROPERTYKEY kFriendlyName = {{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}},
                                       14};
constexpr float kMinDb = -65.25f;  // the range a typical endpoint reports
// Only GetVolumeRange reports this step; levels that are set are not rounded to it. The range from
// kMinDb to 0 holds 2088 of these steps (65.25 / 0.03125).
constexpr float kStepDb = 0.03125f;

// Atomic because objects are made and freed outside `mu`. DllCanUnloadNow and the journal both
// read it.
std::atomic<long> live{0};  // objects alive, class factories included
std::atomic<long> locks{0};
std::mutex mu;  // one change of the state file at a time

// Nine significant digits are enough to read the same float back, so 0.5 is written as "0.5" and
// 0.1f as "0.100000001".
std::string Num(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

// Runs `body` on the state read afresh, journals the call against the output it is about (by
// id; empty for the default), and saves the state when the body succeeded and asked for it.
// While the state says so, the call first waits, as calls into a hung audio service do; a
// failure set for this call alone is returned instead of running the body.
template <typename Body>
HRESULT WithState(const char* call, const std::string& arg, const std::wstring& about, Body body) {
  while (Load().stall) Sleep(50);
  // Taken only after the wait, so a stalled call does not keep the mutex from others. The state is
  // then loaded again under the lock, because the copy the wait looked at may be out of date.
  std::lock_guard lock(mu);
  State s = Load();
  bool save = false;
  HRESULT hr = s.takeFailure(call);
  if (FAILED(hr)) {
    Save(s);  // its count went down
  } else {
    // `body` sets `save` itself. A call that succeeds without changing anything, such as SetMute
    // with S_FALSE, leaves the file unwritten.
    hr = body(s, save);
    if (SUCCEEDED(hr) && save) Save(s);
  }
  // Looked up after the body has run, so the journal shows the output with its new values. The
  // object count likewise includes any object the body has just made.
  const Output* o = about.empty() ? s.byDefault() : s.find(about);
  Journal(call, arg, hr, o, live.load());
  return hr;
}

// The range of a scalar level, both ends included; NaN and the infinities are refused.
bool Unit(float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; }

// Half level gives about -6.02 dB and full level 0 dB. Zero has no logarithm, so it maps straight
// to the floor, and 0.0001 (-80 dB) is raised to the same floor.
float ToDb(float scalar) { return scalar <= 0 ? kMinDb : std::max(kMinDb, 20.0f * std::log10(scalar)); }
// The inverse of ToDb down to the floor, which comes back as true silence: -20 dB gives 0.1,
// -65.25 dB gives exactly 0.
float FromDb(float db) { return db <= kMinDb ? 0.0f : std::pow(10.0f, db / 20.0f); }

// Sets the master level as Windows does: the channels follow in their ratio, which silence loses
// (every channel at zero has no ratio left to keep).
void SetMaster(Output& o, float v) {
  o.level = v;
  if (v <= 0) o.balance[0] = o.balance[1] = 1;
}

// Sets one channel and moves the master to the louder channel, keeping the other where it was.
void SetChannel(Output& o, unsigned ch, float v) {
  // Both channels are read before the level moves, since the new balance is worked out from the
  // old values. With both at 0.5, setting channel 1 to 0.25 keeps the level at 0.5 and makes the
  // balance 1 and 0.5. Setting channel 0 to 0.2 next gives level 0.25 and balance 0.8 and 1.
  float c[2] = {o.channel(0), o.channel(1)};
  c[ch] = v;
  float top = std::max(c[0], c[1]);
  o.level = top;
  // Guards the division when both channels are zero; the balance then stays as it was.
  if (top > 0) {
    o.balance[0] = c[0] / top;
    o.balance[1] = c[1] / top;
  }
}

// Copies the text, terminator included, into COM task memory, because COM callers free returned
// strings with CoTaskMemFree. Returns null when the allocation fails, which the callers turn into
// E_OUTOFMEMORY.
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
  // Virtual, so that `delete this` in release() also destroys the members of the derived class.
  virtual ~Object() { --live; }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

 protected:
  ULONG addRef() { return ++refs_; }
  ULONG release() {
    // Kept in a local because `refs_` no longer exists once the object has deleted itself.
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  // QueryInterface for IUnknown and `Interfaces`, handing out the first that matches.
  HRESULT query(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // COM tells objects apart by their IUnknown pointer, so it must be the same on every query. An
    // object with several interfaces has several IUnknown bases; the cast through the first
    // interface always picks the same one.
    if (iid == IID_IUnknown) {
      *out = static_cast<IUnknown*>(static_cast<typename First<Interfaces...>::type*>(this));
    } else {
      ((*out == nullptr && iid == __uuidof(Interfaces) ? (*out = static_cast<Interfaces*>(this), 0) : 0), ...);
    }
    if (!*out) return E_NOINTERFACE;
    // The caller owns the reference that comes with the pointer. A failed query adds none and
    // leaves `*out` null.
    addRef();
    return S_OK;
  }

 private:
  // Picks the first type of the pack, for the IUnknown cast in query().
  template <typename T, typename...>
  struct First {
    using type = T;
  };
  // Starts at one, the reference of whoever called `new`. Methods that hand out a new object
  // directly pass that reference on to their caller.
  std::atomic<ULONG> refs_{1};
};

// Each concrete class repeats these three overrides, which forward to the shared helpers in
// Object. One set serves all its interfaces, so Device has a single count for both IMMDevice and
// IMMEndpoint.
#define DORMEL_UNKNOWN                                                                                  \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return query(iid, out); } \
  ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }                                        \
  ULONG STDMETHODCALLTYPE Release() override { return release(); }

// Volume calls on an object made for a device that is no longer there, or no longer active,
// fail as they do on Windows.
HRESULT Gone(State& s, const std::wstring& id) {
  // S_OK here also means that find(id) is not null in this same State, which lets the callers
  // dereference it without another check. That does not carry over to a State loaded later.
  const Output* o = s.find(id);
  return o && o->active() ? S_OK : AUDCLNT_E_DEVICE_INVALIDATED;
}

// The volume control of one output. It keeps only the device id and no level, so each call that
// reads or changes the volume sees what the state file says at that moment.
class Volume final : public Object<IAudioEndpointVolume> {
 public:
  explicit Volume(std::wstring id) : id_(std::move(id)) {}
  DORMEL_UNKNOWN

  HRESULT STDMETHODCALLTYPE RegisterControlChangeNotify(IAudioEndpointVolumeCallback* cb) override {
    // The callback is neither stored nor referenced, so changes made here are not announced to it.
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
    // The range test is worked out here but judged inside set(), after the device check. The
    // journal thus shows refused values too. NaN fails both comparisons and counts as out of
    // range.
    return set("SetMasterVolumeLevel", Num(db), db >= kMinDb && db <= 0, [&](Output& o) { SetMaster(o, FromDb(db)); });
  }
  HRESULT STDMETHODCALLTYPE SetMasterVolumeLevelScalar(float v, LPCGUID) override {
    return set("SetMasterVolumeLevelScalar", Num(v), Unit(v), [&](Output& o) { SetMaster(o, v); });
  }
  HRESULT STDMETHODCALLTYPE GetMasterVolumeLevel(float* db) override {
    return get("GetMasterVolumeLevel", db, [&](const Output& o) { *db = ToDb(o.level); });
  }
  HRESULT STDMETHODCALLTYPE GetMasterVolumeLevelScalar(float* v) override {
    return get("GetMasterVolumeLevelScalar", v, [&](const Output& o) { *v = o.level; });
  }
  HRESULT STDMETHODCALLTYPE SetChannelVolumeLevel(UINT ch, float db, LPCGUID) override {
    // The journal argument joins channel and value, so channel 1 at -20 dB reads "1:-20".
    return set("SetChannelVolumeLevel", std::to_string(ch) + ":" + Num(db), ch < 2 && db >= kMinDb && db <= 0,
               [&](Output& o) { SetChannel(o, ch, FromDb(db)); });
  }
  HRESULT STDMETHODCALLTYPE SetChannelVolumeLevelScalar(UINT ch, float v, LPCGUID) override {
    return set("SetChannelVolumeLevelScalar", std::to_string(ch) + ":" + Num(v), ch < 2 && Unit(v),
               [&](Output& o) { SetChannel(o, ch, v); });
  }
  HRESULT STDMETHODCALLTYPE GetChannelVolumeLevel(UINT ch, float* db) override {
    // Refused before WithState, so a read of a bad channel is not journaled and does not wait on a
    // stall. The channel setters do journal theirs.
    if (ch >= 2) return E_INVALIDARG;
    return get("GetChannelVolumeLevel", db, [&](const Output& o) { *db = ToDb(o.channel(ch)); });
  }
  HRESULT STDMETHODCALLTYPE GetChannelVolumeLevelScalar(UINT ch, float* v) override {
    if (ch >= 2) return E_INVALIDARG;
    return get("GetChannelVolumeLevelScalar", v, [&](const Output& o) { *v = o.channel(ch); });
  }
  // S_FALSE, in the journal too, when the flag already was as asked.
  HRESULT STDMETHODCALLTYPE SetMute(BOOL mute, LPCGUID) override {
    // Does not go through set(), which would save and answer S_OK even when nothing changed.
    return WithState("SetMute", mute ? "1" : "0", id_, [&](State& s, bool& save) -> HRESULT {
      if (HRESULT hr = Gone(s, id_); FAILED(hr)) return hr;
      // Comes before the comparison below, so a set failure is returned even when the flag already
      // matches.
      if (FAILED(s.failSet)) return s.failSet;
      Output& o = *s.find(id_);
      // A BOOL may be any nonzero value, so it is reduced to true or false before it is compared
      // or stored.
      if (o.muted == (mute != FALSE)) return S_FALSE;
      o.muted = mute != FALSE;
      save = true;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE GetMute(BOOL* mute) override {
    return get("GetMute", mute, [&](const Output& o) { *mute = o.muted ? TRUE : FALSE; });
  }
  HRESULT STDMETHODCALLTYPE GetVolumeStepInfo(UINT* step, UINT* count) override {
    if (!step || !count) return E_POINTER;
    // Read straight from the file, without journal entry or stall. The step is an index from 0 to
    // 100: level 0.256 rounds to step 26, and an unknown device reports step 0.
    State s = Load();
    const Output* o = s.find(id_);
    *count = 101;
    *step = o ? static_cast<UINT>(std::lround(o->level * 100)) : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE VolumeStepUp(LPCGUID) override {
    // Moves the level by one of the 100 intervals and stops at full: 0.995 becomes 1, not 1.005.
    // The balance is left alone, so the channels keep their ratio.
    return set("VolumeStepUp", "", true, [](Output& o) { o.level = std::min(1.0f, o.level + 0.01f); });
  }
  HRESULT STDMETHODCALLTYPE VolumeStepDown(LPCGUID) override {
    return set("VolumeStepDown", "", true, [](Output& o) { o.level = std::max(0.0f, o.level - 0.01f); });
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
  // Common path of the setters. The order decides which error wins: a missing or inactive device
  // first, then a bad argument, then the failure the test asked for. Only when all three pass is
  // `change` applied and the state saved.
  template <typename Change>
  HRESULT set(const char* call, const std::string& arg, bool valid, Change change) {
    return WithState(call, arg, id_, [&](State& s, bool& save) -> HRESULT {
      if (HRESULT hr = Gone(s, id_); FAILED(hr)) return hr;
      if (!valid) return E_INVALIDARG;
      if (FAILED(s.failSet)) return s.failSet;
      change(*s.find(id_));
      save = true;
      return S_OK;
    });
  }
  // Common path of the getters. A null pointer is refused before the journal is touched, and
  // `read` writes to `*out` only once the device and failure checks have passed, so on an error
  // the caller's value is unchanged.
  template <typename T, typename Read>
  HRESULT get(const char* call, T* out, Read read) {
    if (!out) return E_POINTER;
    return WithState(call, "", id_, [&](State& s, bool&) -> HRESULT {
      if (HRESULT hr = Gone(s, id_); FAILED(hr)) return hr;
      if (FAILED(s.failGet)) return s.failGet;
      read(*s.find(id_));
      return S_OK;
    });
  }

  std::wstring id_;
};

// A read-only property store with one entry, the friendly name. It holds the name as it was when
// the store was opened, so a later change in the state file does not show.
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
    // Done first so that an unknown key can return S_OK with an empty value, which is how a
    // property store reports a property it lacks.
    PropVariantInit(value);
    if (key.fmtid != kFriendlyName.fmtid || key.pid != kFriendlyName.pid) return S_OK;  // VT_EMPTY
    value->pwszVal = TaskString(name_);
    if (!value->pwszVal) return E_OUTOFMEMORY;
    // Set only after the allocation succeeded. On failure the value stays VT_EMPTY, and
    // PropVariantClear has no string to free.
    value->vt = VT_LPWSTR;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY, REFPROPVARIANT) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE Commit() override { return STG_E_ACCESSDENIED; }

 private:
  std::wstring name_;
};

// One session of the capture device: only its state is told.
class Session final : public Object<IAudioSessionControl> {
 public:
  explicit Session(AudioSessionState state) : state_(state) {}
  DORMEL_UNKNOWN

  HRESULT STDMETHODCALLTYPE GetState(AudioSessionState* state) override {
    if (!state) return E_POINTER;
    *state = state_;
    return S_OK;
  }
  // From here on the methods fail without touching their out parameters; only GetState gives an
  // answer.
  HRESULT STDMETHODCALLTYPE GetDisplayName(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDisplayName(LPCWSTR, LPCGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIconPath(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetIconPath(LPCWSTR, LPCGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetGroupingParam(GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetGroupingParam(LPCGUID, LPCGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RegisterAudioSessionNotification(IAudioSessionEvents*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnregisterAudioSessionNotification(IAudioSessionEvents*) override { return E_NOTIMPL; }

 private:
  AudioSessionState state_;
};

// The capture device's sessions as the state file had them when the enumerator was made.
class Sessions final : public Object<IAudioSessionEnumerator> {
 public:
  explicit Sessions(std::vector<AudioSessionState> states) : states_(std::move(states)) {}
  DORMEL_UNKNOWN

  HRESULT STDMETHODCALLTYPE GetCount(int* n) override {
    if (!n) return E_POINTER;
    *n = static_cast<int>(states_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSession(int i, IAudioSessionControl** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The sign is checked before the cast, as a negative index would turn into a huge size_t.
    if (i < 0 || static_cast<size_t>(i) >= states_.size()) return E_INVALIDARG;
    // Each call makes a new object, so asking twice for the same index gives two Session objects
    // with separate counts.
    auto* c = new (std::nothrow) Session(states_[static_cast<size_t>(i)]);
    if (!c) return E_OUTOFMEMORY;
    *out = c;
    return S_OK;
  }

 private:
  std::vector<AudioSessionState> states_;
};

// What the capture device's Activate hands out. Only the session enumerator works; the other
// methods answer E_NOTIMPL.
class SessionManager final : public Object<IAudioSessionManager2> {
 public:
  DORMEL_UNKNOWN

  HRESULT STDMETHODCALLTYPE GetSessionEnumerator(IAudioSessionEnumerator** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // No output is named, so the journal entry is written against the default output.
    return WithState("GetSessionEnumerator", "", {}, [&](State& s, bool&) -> HRESULT {
      // The list is copied, so the enumerator stays valid after this State is gone.
      auto* e = new (std::nothrow) Sessions(s.micSessions);
      if (!e) return E_OUTOFMEMORY;
      *out = e;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE GetAudioSessionControl(LPCGUID, DWORD, IAudioSessionControl**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetSimpleAudioVolume(LPCGUID, DWORD, ISimpleAudioVolume**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RegisterSessionNotification(IAudioSessionNotification*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnregisterSessionNotification(IAudioSessionNotification*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RegisterDuckNotification(LPCWSTR, IAudioVolumeDuckNotification*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UnregisterDuckNotification(IAudioVolumeDuckNotification*) override { return E_NOTIMPL; }
};

// One device, known by its id alone. Its state, name and direction are looked up on each call, so
// the object can outlive the device it names. IMMEndpoint is reached through QueryInterface.
class Device final : public Object<IMMDevice, IMMEndpoint> {
 public:
  explicit Device(std::wstring id) : id_(std::move(id)) {}
  DORMEL_UNKNOWN

  HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD, PROPVARIANT*, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The capture device is kept apart from the outputs, so it must be sorted out before Gone()
    // looks for the id among them. An empty micId means there is no capture device and must not
    // match.
    if (State now = Load(); !now.micId.empty() && now.micId == id_) return ActivateCapture(iid, out);
    return WithState("Activate", "", id_, [&](State& s, bool&) -> HRESULT {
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
    // A mode outside these three is a bad argument and is not journaled. The two write modes are
    // valid but are turned down further on with E_ACCESSDENIED.
    if (mode != STGM_READ && mode != STGM_WRITE && mode != STGM_READWRITE) return E_INVALIDARG;
    return WithState("OpenPropertyStore", "", id_, [&](State& s, bool&) -> HRESULT {
      const Output* o = s.find(id_);  // an unplugged device still tells its name
      if (!o) return AUDCLNT_E_DEVICE_INVALIDATED;
      if (FAILED(s.failProps)) return s.failProps;
      if (mode != STGM_READ) return E_ACCESSDENIED;
      auto* p = new (std::nothrow) Properties(o->name);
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
    // State queries read the file directly: they are not journaled and go on answering during a
    // stall. An id that is not found counts as not present rather than as an error.
    State s = Load();
    const Output* o = s.find(id_);
    *state = o ? o->state : DEVICE_STATE_NOTPRESENT;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataFlow(EDataFlow* flow) override {
    if (!flow) return E_POINTER;
    // Every id other than the current capture id is reported as a render device, known or not.
    State s = Load();
    *flow = !s.micId.empty() && s.micId == id_ ? eCapture : eRender;
    return S_OK;
  }

 private:
  // The capture device offers its sessions, and nothing else.
  HRESULT ActivateCapture(REFIID iid, void** out) {
    // The argument "capture" tells this entry apart from an output's Activate in the journal.
    return WithState("Activate", "capture", {}, [&](State& s, bool&) -> HRESULT {
      if (FAILED(s.failActivate)) return s.failActivate;
      if (iid != __uuidof(IAudioSessionManager2)) return E_NOINTERFACE;
      auto* m = new (std::nothrow) SessionManager();
      if (!m) return E_OUTOFMEMORY;
      *out = static_cast<IAudioSessionManager2*>(m);
      return S_OK;
    });
  }

  std::wstring id_;
};

// The ids that matched when the collection was made. Devices are created only when asked for, so
// an item may have changed state, or gone, by the time it is used.
class Collection final : public Object<IMMDeviceCollection> {
 public:
  explicit Collection(std::vector<std::wstring> ids) : ids_(std::move(ids)) {}
  DORMEL_UNKNOWN

  HRESULT STDMETHODCALLTYPE GetCount(UINT* n) override {
    if (!n) return E_POINTER;
    *n = static_cast<UINT>(ids_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Item(UINT i, IMMDevice** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (i >= ids_.size()) return E_INVALIDARG;
    auto* d = new (std::nothrow) Device(ids_[i]);
    if (!d) return E_OUTOFMEMORY;
    *out = d;
    return S_OK;
  }

 private:
  std::vector<std::wstring> ids_;
};

class Enumerator final : public Object<IMMDeviceEnumerator> {
 public:
  DORMEL_UNKNOWN

  HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow flow, DWORD mask, IMMDeviceCollection** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // At least one state bit is required, and bits outside the four device states are refused.
    if (flow < eRender || flow > eAll || mask == 0 || (mask & ~DWORD{DEVICE_STATEMASK_ALL})) return E_INVALIDARG;
    State s = Load();
    std::vector<std::wstring> ids;
    for (const auto& o : s.outputs) {
      // Only render devices are listed: eCapture gives an empty collection with S_OK, and eAll
      // gives the same list as eRender. Outputs without an id are left out.
      if (!o.id.empty() && flow != eCapture && (mask & o.state)) ids.push_back(o.id);
    }
    auto* c = new (std::nothrow) Collection(std::move(ids));
    if (!c) return E_OUTOFMEMORY;
    *out = c;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (flow != eRender && flow != eCapture) return E_INVALIDARG;
    // The role is checked but does not affect the choice; all roles share one default device.
    if (role < eConsole || role >= ERole_enum_count) return E_INVALIDARG;
    return WithState("GetDefaultAudioEndpoint", "", {}, [&](State& s, bool&) -> HRESULT {
      // This failure covers both directions here, and GetDevice as well.
      if (FAILED(s.failDefault)) return s.failDefault;
      if (flow == eCapture) return s.micId.empty() ? E_NOTFOUND : Hand(s.micId, out);
      const Output* o = s.byDefault();
      if (!o) return E_NOTFOUND;
      return Hand(o->id, out);
    });
  }
  HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR id, IMMDevice** out) override {
    if (!id || !out) return E_POINTER;
    *out = nullptr;
    std::string arg;
    // Only the journal text is reduced to ASCII, with '?' for other characters. The lookup below
    // uses the full id.
    for (const wchar_t* c = id; *c; ++c) arg += *c < 128 ? static_cast<char>(*c) : '?';
    return WithState("GetDevice", arg, id, [&](State& s, bool&) -> HRESULT {
      if (FAILED(s.failDefault)) return s.failDefault;
      // Found in whatever state it is in, so an unplugged output can still be opened by id.
      const Output* o = s.find(id);
      if (!o) return E_NOTFOUND;
      return Hand(o->id, out);
    });
  }
  HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient* client) override {
    return client ? S_OK : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient* client) override {
    return client ? S_OK : E_POINTER;
  }

 private:
  // Makes a new Device and gives its first reference to the caller. On failure `*out` stays null,
  // as the callers have set it.
  static HRESULT Hand(const std::wstring& id, IMMDevice** out) {
    auto* d = new (std::nothrow) Device(id);
    if (!d) return E_OUTOFMEMORY;
    *out = static_cast<IMMDevice*>(d);
    return S_OK;
  }
};

// Creates the enumerator for COM. It counts in `live` like any other object, so the DLL stays
// loaded while a factory is held.
class Factory final : public Object<IClassFactory> {
 public:
  DORMEL_UNKNOWN

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    HRESULT hr;
    {
      // Takes the lock and journals by itself instead of using WithState, so creation neither
      // waits on a stall nor uses up a one-call failure. The scope ends before the enumerator is
      // made.
      std::lock_guard lock(mu);
      State s = Load();
      hr = s.failCreate;
      // What the program still holds from earlier calls, this factory left out.
      Journal("CreateInstance", "", hr, s.byDefault(), live.load() - 1);
    }
    if (FAILED(hr)) return hr;
    auto* e = new (std::nothrow) Enumerator();
    if (!e) return E_OUTOFMEMORY;
    // The query adds the caller's reference and Release drops the one from `new`. On success one
    // reference is left; when the interface is unknown the count reaches zero and the object frees
    // itself.
    hr = e->QueryInterface(iid, out);
    e->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    // Each TRUE must be matched by a FALSE, or DllCanUnloadNow keeps answering S_FALSE.
    locks += lock ? 1 : -1;
    return S_OK;
  }
};

}  // namespace
}  // namespace endpoint

// The entry point COM calls to get a factory from this DLL. Only the device enumerator's class is
// offered, and each call makes a new factory.
extern "C" HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (clsid != __uuidof(MMDeviceEnumerator)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* f = new (std::nothrow) endpoint::Factory();
  if (!f) return E_OUTOFMEMORY;
  // The same exchange of references as in CreateInstance: a refused interface id frees the factory
  // at once.
  HRESULT hr = f->QueryInterface(iid, out);
  f->Release();
  return hr;
}

extern "C" HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
  // COM may unload the DLL on S_OK, so neither an object, whose code lies in it, nor a server lock
  // may remain.
  return endpoint::live.load() == 0 && endpoint::locks.load() == 0 ? S_OK : S_FALSE;
}
