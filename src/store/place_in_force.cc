#include "store/place_in_force.h"

namespace dormel::store {

namespace {

std::optional<PlaceInForce> Named(timings::Place place) {
  timings::Region region = timings::RegionOf(place);
  return PlaceInForce{std::move(place), std::move(region), true, {}};
}

}  // namespace

std::optional<PlaceInForce> PlaceOf(const Settings& s) {
  std::string lost;
  if (s.place) {
    if (auto hand = timings::HandPlace(s.place->name, s.place->lat, s.place->lon)) return Named(std::move(*hand));
    lost = s.place->name;
  } else if (!s.placeId.empty()) {
    if (auto place = timings::PlaceByID(s.placeId)) return Named(std::move(*place));
    lost = s.placeId;
  }
  auto region = timings::RegionByID(s.regionId);
  if (!region) return std::nullopt;
  return PlaceInForce{timings::PlaceOf(*region), *region, false, std::move(lost)};
}

std::string TableKeyOf(const Settings& s) {
  auto in = PlaceOf(s);
  return in ? in->place.id : s.regionId;
}

}  // namespace dormel::store
