#pragma once

// The virtual endpoint's state, kept in a small text file inside the Wine prefix so that a test
// on the Linux side can read and change it between calls. One "key=value" per line:
//
//   id=...            the device's id; changing it makes the old device vanish
//   name=...          the friendly name (UTF-8)
//   level=0.62        the master level, 0..1
//   balance=1 0.5     the two channels relative to the master (the larger one is 1); a master
//                     set to zero loses it, as on Windows
//   muted=0|1
//   fail.create=0x... fail.default=... fail.props=... fail.activate=... fail.get=... fail.set=...
//                     an HRESULT that the calls of that group return instead of working; 0 for none
//   stall=0|1         1: every call waits, as on a hung audio service, until it is 0 again
//   channels=...      written by the endpoint for the reader's convenience; ignored when read
//
// A missing file, or one without an id, is an endpoint with no output device at all.

#include <windows.h>

#include <string>

namespace endpoint {

struct State {
  std::wstring id;
  std::wstring name;
  float level = 0;
  float balance[2] = {1, 1};
  bool muted = false;
  HRESULT failCreate = S_OK;
  HRESULT failDefault = S_OK;
  HRESULT failProps = S_OK;
  HRESULT failActivate = S_OK;
  HRESULT failGet = S_OK;
  HRESULT failSet = S_OK;
  bool stall = false;

  bool present() const { return !id.empty(); }
  float channel(unsigned i) const { return level * balance[i]; }
};

// Reads the file afresh; every call of the endpoint starts here.
State Load();
// Replaces the file whole (a temporary file renamed over it).
void Save(const State& s);

// Appends one line to the journal beside the state file:
//   <milliseconds since 1970> <call> <argument> <hresult> level=<l> muted=<0|1> live=<objects>
void Journal(const char* call, const std::string& arg, HRESULT hr, const State& s, long live);

}  // namespace endpoint
