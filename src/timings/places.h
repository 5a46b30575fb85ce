#pragma once

// The place catalogue: the towns of the nine countries, each following its country's authority
// at its own coordinates; the search over their names; places entered by hand; and the place a
// time zone points to at a first start. The twelve catalogued regions are places with their ids.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json_write.h"
#include "timings/model.h"

namespace dormel::timings {

struct Place {
  std::string id;
  std::string name;
  std::string nameAr;
  std::string country;  // lower-case ISO 3166 code
  double lat = 0;
  double lon = 0;
  std::string zone;                 // the country's zoneinfo id
  std::string authority;            // whose practice its times follow; empty: the plain calculation
  std::optional<double> elevation;  // metres, where known; not part of the JSON form
};

// The id of a place entered by hand.
inline constexpr std::string_view kHandPlaceID = "custom";
// The most places a search answers.
inline constexpr size_t kSearchLimit = 20;

// The catalogue entry with exactly this id, or nothing.
std::optional<Place> PlaceByID(std::string_view id);
// Places whose names match `query`, best match first: letter case, Latin diacritics, Arabic
// vowel marks, the article ("al-", "ال"), hamza, ta marbuta and alef maqsura variants are
// ignored. An empty query, or one of nothing but marks and spaces, matches nothing.
std::vector<Place> SearchPlaces(std::string_view query, size_t limit = kSearchLimit);
// A place entered by hand, which follows the authority of the country it lies in; refused when
// it lies outside the nine countries.
base::Result<Place> HandPlace(std::string_view name, double lat, double lon);
// The catalogued region of the place's country nearest to it.
const Region& NearestCatalogued(const Place& place);
// The region whose calculation gives the place's times: the catalogued region itself for its own
// id, otherwise that country's region moved to the place's coordinates and height.
Region RegionOf(const Place& place);
// The catalogued region as a place.
Place PlaceOf(const Region& region);
// The place a zoneinfo id points to ("Africa/Cairo": Cairo); nothing outside the nine countries.
std::optional<Place> PlaceForZone(std::string_view zone);
// The name of a country of the catalogue in English and in Arabic; empty for another code.
std::string_view CountryName(std::string_view code);
std::string_view CountryNameAr(std::string_view code);
// The names as the search compares them: lower-case ASCII or bare Arabic letters, words split
// by single spaces, a leading article dropped from each word of more than one.
std::string SearchKey(std::string_view text);

void WriteJson(base::JsonWriter& w, const Place& p);

}  // namespace dormel::timings
