#pragma once

// Which country a point lies in, from Natural Earth's borders of the nine countries the program
// serves and of their neighbours (borders_table.inc, written by scripts/make-places.mjs).

#include <optional>
#include <string_view>

namespace dormel::timings {

// How far off a served country's border (a coast, mostly) a point in no country still counts as
// that country's.
inline constexpr double kBorderSlackKm = 3;

// The lower-case ISO 3166 code of the country whose borders hold the point: one of the nine, or
// one of their neighbours ("iq", "ir", "ye", "il", "ps", "sy", "sd", "ly"). A point that no
// country's borders hold (the sea just off a coast, which the borders only approximate) belongs
// to the one served country whose border lies within kBorderSlackKm of it, if there is exactly
// one; otherwise, and for every point further afield, nothing.
std::optional<std::string_view> CountryAt(double lat, double lon);

// Whether the program serves the country: "ae", "sa", "qa", "kw", "bh", "om", "eg", "jo", "lb".
bool IsServedCountry(std::string_view code);

}  // namespace dormel::timings
