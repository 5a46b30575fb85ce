#pragma once

// The place that the settings name, and the region whose times it runs on.

#include <optional>
#include <string>

#include "store/records.h"
#include "timings/model.h"
#include "timings/places.h"

namespace dormel::store {

struct PlaceInForce {
  timings::Place place;
  timings::Region region;
  // The settings name a place, by id or by hand: the day's clock is then the place's own zone.
  // False for the catalogued region of `regionId` alone, which keeps the machine's clock.
  bool named = false;
  // A place of the settings that the catalogue lacks or that is no longer valid, which fell back
  // to `regionId`; empty otherwise.
  std::string lost;
};

// The place in force: the place entered by hand, else the catalogue's `placeId`, else the
// catalogued region of `regionId`. Nothing when none of them is known.
std::optional<PlaceInForce> PlaceOf(const Settings& s);
// The id that uploaded tables of the place in force are filed under.
std::string TableKeyOf(const Settings& s);

}  // namespace dormel::store
