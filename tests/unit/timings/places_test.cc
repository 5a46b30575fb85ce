#include "timings/places.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/json_write.h"
#include "timings/practice.h"

namespace dormel::timings {
namespace {

// What the search compares: letter case, marks, articles and the letters written several ways
// fold to one key.
TEST(Places, SearchKeysFoldTheWaysANameIsWritten) {
  struct Case {
    const char* text;
    const char* key;
  } cases[] = {
      {"Mecca", "mecca"},
      {"  Ras  al-Khaimah ", "ras khaimah"},
      {"Al Madīnah al Munawwarah", "madinah munawwarah"},
      {"Ad-Dammam", "dammam"},
      {"El-Arish", "arish"},
      {"Al", "al"},  // an article alone is the word itself
      {"Şalālah", "salalah"},
      {"Al ‘Ayn", "ayn"},
      {"Ra's al Khaymah", "ras khaymah"},
      {"ٱلْمَدِينَة", "مدينه"},                // vowel marks, wasla and ta marbuta
      {"المدينة المنورة", "مدينه منوره"},  // each word loses its article
      {"أبها", "ابها"},
      {"إربد", "اربد"},
      {"آل", "ال"},
      {"مكّة\u200f", "مكه"},  // shadda and a right-to-left mark
      {"الـرياض", "رياض"},   // tatweel
      {"ﻣﻜﺔ", "ﻣﻜﺔ"},        // presentation forms are left as they are
      {"ال", "ال"},
      {"\xed\xa0\x80", ""},  // a lone surrogate's bytes
      {"\u200e \u200f", ""},
      {"٢٠٢٥", "2025"},
  };
  for (const auto& c : cases) EXPECT_EQ(SearchKey(c.text), c.key) << c.text;
}

// The first answers for what users type, in English and in Arabic.
TEST(Places, SearchFindsTheTownAsUsersWriteIt) {
  struct Case {
    const char* query;
    const char* first;
  } cases[] = {
      {"mecca", "sa-104515"},
      {"MAKKAH", "sa-104515"},
      {"Makkah al Mukarramah", "sa-104515"},
      {"مكة", "sa-104515"},
      {"مكه", "sa-104515"},
      {"مكة المكرمة", "sa-104515"},
      {"medina", "sa-109223"},
      {"Al-Madinah", "sa-109223"},
      {"المدينة", "sa-109223"},
      {"مدينة", "sa-109223"},
      {"dammam", "sa-110336"},
      {"ad dammam", "sa-110336"},
      {"الدمام", "sa-110336"},
      {"دمام", "sa-110336"},
      {"al khobar", "sa-109323"},
      {"khobar", "sa-109323"},
      {"abha", "sa-110690"},
      {"ابها", "sa-110690"},
      {"اربد", "jo-248946"},
      {"Irbid", "jo-248946"},
      {"al ain", "ae-292913"},
      {"salalah", "om-286621"},
      {"صلاله", "om-286621"},
      {"alexandria", "eg-361058"},
      {"الاسكندرية", "eg-361058"},
      {"Dubai", "ae-dubai"},
      {"دبي", "ae-dubai"},
      {"cairo", "eg-cairo"},
      {"beirut", "lb-beirut"},
      {"Kuwait City", "kw-kuwait"},
      // Other Latin spellings of the same names, and names given word by word.
      {"Madinat Zayed", "ae-291580"},
      {"Zayid City", "ae-291580"},
      {"Jubail", "sa-109435"},
      {"Hufuf", "sa-109571"},
      {"Mansoura", "eg-360761"},
      {"Jiddah", "sa-jeddah"},
      {"Salmiya", "kw-285704"},
      {"Fahaheel", "kw-285811"},
      {"Dahran", "sa-107797"},
  };
  for (const auto& c : cases) {
    std::vector<Place> found = SearchPlaces(c.query);
    ASSERT_FALSE(found.empty()) << c.query;
    EXPECT_EQ(found.front().id, c.first) << c.query << " found " << found.front().name;
  }
}

TEST(Places, SearchLimitsAndBadInput) {
  EXPECT_EQ(SearchPlaces("a").size(), kSearchLimit);
  EXPECT_EQ(SearchPlaces("a", 3).size(), 3u);
  EXPECT_TRUE(SearchPlaces("a", 0).empty());
  for (const char* q : {"", "   ", "\u200f", "\xff\xfe", "\u0301\u0301", "zxcvbn", "-", "'"}) {
    EXPECT_TRUE(SearchPlaces(q).empty()) << q;
  }
  // Better matches first: the whole name before a name that starts with it.
  std::vector<Place> ain = SearchPlaces("ain");
  ASSERT_GE(ain.size(), 2u);
  EXPECT_EQ(ain.front().id, "ae-292913");
}

// Every town the catalogue holds is in one of the nine countries, on its country's zone and
// authority, with a name in both languages.
TEST(Places, EveryPlaceIsComplete) {
  for (const char* code : {"ae", "sa", "qa", "kw", "bh", "om", "eg", "jo", "lb"}) {
    EXPECT_FALSE(CountryName(code).empty()) << code;
    EXPECT_FALSE(CountryNameAr(code).empty()) << code;
  }
  EXPECT_TRUE(CountryName("iq").empty());
  for (const Region& region : kRegions) {
    auto place = PlaceByID(region.id);
    ASSERT_TRUE(place) << region.id;
    EXPECT_EQ(place->lat, region.lat) << region.id;
    EXPECT_EQ(place->lon, region.lng) << region.id;
    EXPECT_EQ(RegionOf(*place).fajrAngle, region.fajrAngle) << region.id;
    EXPECT_EQ(RegionOf(*place).authorityOf, "") << region.id;
    EXPECT_EQ(NearestCatalogued(*place).id, region.id) << region.id;
  }
  EXPECT_FALSE(PlaceByID("sa-0"));
  EXPECT_FALSE(PlaceByID(""));
}

TEST(Places, ATownFollowsItsCountrysNearestCatalogedCity) {
  struct Case {
    const char* id;
    const char* catalogued;
    const char* zone;
  } cases[] = {
      {"sa-109223", "sa-jeddah", "Asia/Riyadh"},  // Medina
      {"sa-110336", "sa-riyadh", "Asia/Riyadh"},  // Dammam: Manama is nearer but abroad
      {"ae-292913", "ae-dubai", "Asia/Dubai"},    // Al Ain
      {"eg-359792", "eg-cairo", "Africa/Cairo"},  // Aswan
      {"om-286621", "om-muscat", "Asia/Muscat"},  // Salalah
      {"lb-266826", "lb-beirut", "Asia/Beirut"},  // Tripoli
  };
  for (const auto& c : cases) {
    auto place = PlaceByID(c.id);
    ASSERT_TRUE(place) << c.id;
    Region catalogued = *RegionByID(c.catalogued);
    Region region = RegionOf(*place);
    EXPECT_EQ(NearestCatalogued(*place).id, c.catalogued) << c.id;
    EXPECT_EQ(place->zone, c.zone) << c.id;
    EXPECT_EQ(region.id, c.id);
    EXPECT_EQ(region.authorityOf, c.catalogued);
    EXPECT_EQ(region.lat, place->lat);
    EXPECT_EQ(region.lng, place->lon);
    EXPECT_EQ(region.tzOffset, catalogued.tzOffset);
    EXPECT_EQ(region.zone, catalogued.zone);
    EXPECT_EQ(place->authority, PracticeOf(catalogued).authority) << c.id;
  }
}

TEST(Places, AHandEnteredPlaceFollowsTheCountryItLiesIn) {
  auto farm = HandPlace("Farm", 24.21, 55.75);
  ASSERT_TRUE(farm) << farm.error().message;
  EXPECT_EQ(farm->id, kHandPlaceID);
  EXPECT_EQ(farm->country, "ae");
  EXPECT_EQ(farm->zone, "Asia/Dubai");
  EXPECT_EQ(farm->authority, "UAE Awqaf");
  EXPECT_EQ(RegionOf(*farm).authorityOf, "ae-dubai");
  // Either side of the Jordan-Saudi border.
  EXPECT_EQ(HandPlace("Mudawwara", 29.33, 36.0)->country, "jo");
  EXPECT_EQ(HandPlace("Halat Ammar", 29.10, 36.05)->country, "sa");
  struct Refused {
    const char* name;
    double lat, lon;
    const char* message;
  } refused[] = {
      {"Paris", 48.8566, 2.3522, "is not in the UAE"}, {"Basra", 30.5085, 47.7804, "is not in the UAE"},
      {"The Gulf", 27.0, 51.5, "is not in the UAE"},   {"", 21.4, 39.8, "needs a name"},
      {"Home", NAN, 39.8, "latitude must be"},         {"Home", 21.4, INFINITY, "longitude must be"},
  };
  for (const auto& r : refused) {
    auto p = HandPlace(r.name, r.lat, r.lon);
    ASSERT_FALSE(p) << r.name;
    EXPECT_NE(p.error().message.find(r.message), std::string::npos) << p.error().message;
  }
}

TEST(Places, AZonePointsToItsCountrysCity) {
  EXPECT_EQ(PlaceForZone("Africa/Cairo")->id, "eg-cairo");
  EXPECT_EQ(PlaceForZone("Asia/Bahrain")->id, "bh-manama");
  EXPECT_EQ(PlaceForZone("Egypt")->id, "eg-cairo");
  EXPECT_FALSE(PlaceForZone("Europe/London"));
  EXPECT_FALSE(PlaceForZone(""));
}

TEST(Places, JsonForm) {
  EXPECT_EQ(base::ToJson(*PlaceByID("sa-104515")),
            R"({"id":"sa-104515","name":"Mecca","nameAr":"مكة المكرمة","country":"sa","lat":21.42664,"lon":39.82563,)"
            R"("zone":"Asia/Riyadh","authority":"Umm al-Qura"})");
}

}  // namespace
}  // namespace dormel::timings
