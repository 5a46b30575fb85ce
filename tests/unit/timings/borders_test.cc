#include "timings/borders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string_view>

namespace dormel::timings {
namespace {

// Towns at GeoNames' coordinates (cities500) unless said otherwise, and points at sea.
TEST(Borders, TheCountryAtWellKnownPlaces) {
  struct Case {
    const char* place;
    double lat, lon;
    std::optional<std::string_view> want;
  } cases[] = {
      // The capitals, at the catalogue's coordinates.
      {"Abu Dhabi", 24.4539, 54.3773, "ae"},
      {"Riyadh", 24.7136, 46.6753, "sa"},
      {"Doha", 25.2854, 51.531, "qa"},
      {"Kuwait City", 29.3759, 47.9774, "kw"},
      {"Manama, on Bahrain's island", 26.2285, 50.586, "bh"},
      {"Muscat", 23.588, 58.3829, "om"},
      {"Cairo", 30.0444, 31.2357, "eg"},
      {"Amman", 31.9454, 35.9284, "jo"},
      {"Beirut", 33.8938, 35.5018, "lb"},
      // Both sides of a border.
      {"Al Khafji, Saudi Arabia's side of Kuwait's border", 28.43905, 48.49132, "sa"},
      {"Al Wafrah, Kuwait's side", 28.63917, 47.93056, "kw"},
      {"Aqaba", 29.52667, 35.00778, "jo"},
      {"Eilat, a kilometre from Jordan and not served", 29.55805, 34.94821, "il"},
      {"Al Ain", 24.19167, 55.76056, "ae"},
      {"Al Buraimi, across the street from Al Ain", 24.25088, 55.79312, "om"},
      // Egypt's Rafah stands on the line itself in GeoNames; Sheikh Zuweid is the next town.
      {"Sheikh Zuweid, Egypt's side of Gaza's border", 31.2163, 34.11074, "eg"},
      {"Rafah, Gaza", 31.29722, 34.24357, "ps"},
      {"Gaza City", 31.50161, 34.46672, "ps"},
      {"Salwa, Saudi Arabia's side of Qatar's border", 24.7167, 50.7667, "sa"},
      {"Abu Samrah, Qatar's side", 24.7437, 50.83174, "qa"},
      // Oman's Madha lies inside the UAE, and the UAE's Nahwa inside Madha.
      {"Madha", 25.28345, 56.3328, "om"},
      {"Nahwa, in the middle of Madha", 25.267, 56.275, "ae"},
      // The shore: points outside every ring, close to one served country.
      {"Al Muharraq, whose island the borders leave out", 26.25722, 50.61194, "bh"},
      {"a few hundred metres off Jeddah's shore", 21.55, 39.10, "sa"},
      {"just off Beirut's shore", 33.90, 35.47, "lb"},
      // Nothing where no country holds the point and not exactly one served country is near.
      {"the sea off the Kuwaiti-Saudi coastal border, near both", 28.55, 48.44, std::nullopt},
      {"the middle of the Gulf", 26.5, 52.5, std::nullopt},
      {"ten kilometres out in the Red Sea off Jeddah", 21.55, 39.0, std::nullopt},
      // Neighbours are answered with their own code; the rest of the world with nothing.
      {"Basra", 30.50852, 47.7804, "iq"},
      {"Tehran", 35.69439, 51.42151, "ir"},
      {"Paris", 48.85341, 2.3488, std::nullopt},
      {"no latitude", NAN, 50, std::nullopt},
      {"a latitude past the pole", 95, 50, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CountryAt(c.lat, c.lon), c.want) << c.place << " (" << c.lat << ", " << c.lon << ")";
  }
}

TEST(Borders, ServedCountriesAreTheNineByTheirLowerCaseCodes) {
  for (std::string_view code : {"ae", "sa", "qa", "kw", "bh", "om", "eg", "jo", "lb"}) {
    EXPECT_TRUE(IsServedCountry(code)) << code;
  }
  for (std::string_view code : {"iq", "il", "ps", "ir", "AE", "", "ae "}) {
    EXPECT_FALSE(IsServedCountry(code)) << code;
  }
}

}  // namespace
}  // namespace dormel::timings
