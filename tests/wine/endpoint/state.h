#pragma once

// The virtual endpoint's state, kept in a small text file inside the Wine prefix so that a test
// on the Linux side can read and change it between calls. One "key=value" per line. The first
// output's keys stand alone; a further output's keys end in ".2", ".3", …:
//
//   id=...            the output's id; changing it makes the old output vanish (not found)
//   name=...          the friendly name (UTF-8)
//   level=0.62        the master level, 0..1
//   balance=1 0.5     the two channels relative to the master (the larger one is 1); a master
//                     set to zero loses it, as on Windows
//   muted=0|1
//   state=active|unplugged|disabled
//                     an output that is not active keeps its id (GetDevice finds it and GetState
//                     tells) but is left out of the default and of the active list, and its
//                     volume calls fail with AUDCLNT_E_DEVICE_INVALIDATED
//   channels=...      written by the endpoint for the reader's convenience; ignored when read
//
// and, for the whole endpoint:
//
//   default=...       the default output's id; missing or empty: the first active output
//   fail.create=0x... fail.default=... fail.props=... fail.activate=... fail.get=... fail.set=...
//                     an HRESULT that the calls of that group return instead of working; 0 for none
//   fail.<Call>=0x... that call alone (SetMute, SetMasterVolumeLevelScalar, …) returns the HRESULT;
//   fail.<Call>.count=N  … for its next N calls only (counted down in the file); missing: every call
//   stall=0|1         1: every call waits, as on a hung audio service, until it is 0 again
//   mic=...           the default capture device's id (for either role); missing or empty: no
//                     input device at all
//   mic.sessions=...  its audio sessions' states, one word each: active, inactive or expired
//
// A missing file, or one without any id, is an endpoint with no output device at all.

#include <windows.h>

#include <audiopolicy.h>
#include <mmdeviceapi.h>

#include <map>
#include <string>
#include <vector>

namespace endpoint {

struct Output {
  std::wstring id;
  std::wstring name;
  float level = 0;
  float balance[2] = {1, 1};
  bool muted = false;
  DWORD state = DEVICE_STATE_ACTIVE;

  bool active() const { return state == DEVICE_STATE_ACTIVE; }
  float channel(unsigned i) const { return level * balance[i]; }
};

// A failure that one call returns, for its next `count` calls or (count < 0) for every call.
struct CallFailure {
  HRESULT hr = S_OK;
  int count = -1;
};

struct State {
  std::vector<Output> outputs;
  std::wstring defaultId;
  HRESULT failCreate = S_OK;
  HRESULT failDefault = S_OK;
  HRESULT failProps = S_OK;
  HRESULT failActivate = S_OK;
  HRESULT failGet = S_OK;
  HRESULT failSet = S_OK;
  std::map<std::string, CallFailure> failCall;  // by the call's name
  bool stall = false;
  std::wstring micId;
  std::vector<AudioSessionState> micSessions;

  // The output with this id, unplugged and disabled ones included; null when there is none.
  Output* find(const std::wstring& id);
  // The default output: the one `default` names if it is active, else the first active one.
  const Output* byDefault() const;
  // The failure that this call is to return now, counted; S_OK for none.
  HRESULT takeFailure(const std::string& call);
};

// Reads the file afresh; every call of the endpoint starts here.
State Load();
// Replaces the file whole (a temporary file renamed over it).
void Save(const State& s);

// Appends one line to the journal beside the state file:
//   <milliseconds since 1970> <call> <argument> <hresult> level=<l> muted=<0|1> live=<objects>
// with the level and flag of the output the call is about (the default output when none).
void Journal(const char* call, const std::string& arg, HRESULT hr, const Output* o, long live);

}  // namespace endpoint
