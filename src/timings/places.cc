#include "timings/places.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <tuple>

#include <fmt/format.h>

#include "base/utf8.h"
#include "timings/borders.h"
#include "timings/practice.h"

namespace dormel::timings {

namespace {

struct PlaceRow {
  std::string_view id, name, nameAr, country;
  double lat, lon;
  int32_t elevation;  // -1 where unknown
  int64_t population;
  std::string_view otherNames;  // separated by '|'
};

#include "timings/places_table.inc"

// The generator writes the rows in the order of their ids, which PlaceByID searches by.
static_assert(std::is_sorted(std::begin(kPlaceRows), std::end(kPlaceRows),
                             [](const PlaceRow& a, const PlaceRow& b) { return a.id < b.id; }));

struct Country {
  std::string_view code, name, nameAr, zone, capital;
};

// Each country's zone and the catalogued city that a first start proposes for it.
constexpr std::array<Country, 9> kCountries = {{
    {"ae", "United Arab Emirates", "الإمارات", "Asia/Dubai", "ae-dubai"},
    {"sa", "Saudi Arabia", "السعودية", "Asia/Riyadh", "sa-riyadh"},
    {"qa", "Qatar", "قطر", "Asia/Qatar", "qa-doha"},
    {"kw", "Kuwait", "الكويت", "Asia/Kuwait", "kw-kuwait"},
    {"bh", "Bahrain", "البحرين", "Asia/Bahrain", "bh-manama"},
    {"om", "Oman", "عُمان", "Asia/Muscat", "om-muscat"},
    {"eg", "Egypt", "مصر", "Africa/Cairo", "eg-cairo"},
    {"jo", "Jordan", "الأردن", "Asia/Amman", "jo-amman"},
    {"lb", "Lebanon", "لبنان", "Asia/Beirut", "lb-beirut"},
}};

const Country* CountryOf(std::string_view code) {
  for (const Country& c : kCountries) {
    if (c.code == code) return &c;
  }
  return nullptr;
}

// Other names the system may give the same zones.
constexpr std::array<std::pair<std::string_view, std::string_view>, 1> kZoneAliases = {{{"Egypt", "Africa/Cairo"}}};

// Latin letters with marks, as the plain letters they carry: U+00C0-U+00FF, U+0100-U+017F and
// U+1E00-U+1EFF; a space where the code point is not a letter.
constexpr std::string_view kLatin1 = "aaaaaaaceeeeiiiidnooooo ouuuuytsaaaaaaaceeeeiiiidnooooo ouuuuyty";
constexpr std::string_view kLatinA =
    "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiiijjjjkkklllllll"
    "lllnnnnnnnnnoooooooorrrrrrssssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";
constexpr std::string_view kLatinExtra =
    "aabbbbbbccddddddddddeeeeeeeeeeffgghhhhhhhhhhiiiikkkkkkllllllllmmmmmmnnnnnnnnoooooooopppprrrrrrrrssssssssss"
    "ttttttttuuuuuuuuuuvvvvwwwwwwwwwwxxxxyyzzzzzzhtwy      aaaaaaaaaaaaaaaaaaaaaaaaeeeeeeeeeeeeeeeeiiiioooooooooooooo"
    "oooooooooouuuuuuuuuuuuuuyyyyyyyy      ";
static_assert(kLatin1.size() == 0x40 && kLatinA.size() == 0x80 && kLatinExtra.size() == 0x100);

constexpr char32_t kDrop = 0;

bool IsInvisible(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x064B && c <= 0x065F) || c == 0x0670 || c == 0x0640 ||
         (c >= 0x0610 && c <= 0x061A) || (c >= 0x06D6 && c <= 0x06ED) || c == 0x061C || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF || c == 0x0621 || c == 0x02BB ||
         c == 0x02BC || c == 0x02BE || c == 0x02BF || c == 0x2018 || c == 0x2019 || c == '\'' || c == '`';
}

// One code point as the search compares it: kDrop for what it ignores, ' ' between words.
char32_t Fold(char32_t c) {
  if (c == base::kInvalidCodePoint || IsInvisible(c)) return kDrop;
  if (c < 0x80) {
    if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? c : U' ';
  }
  if (c >= 0xC0 && c <= 0xFF) return static_cast<char32_t>(kLatin1[c - 0xC0]);
  if (c >= 0x100 && c <= 0x17F) return static_cast<char32_t>(kLatinA[c - 0x100]);
  if (c >= 0x1E00 && c <= 0x1EFF) return static_cast<char32_t>(kLatinExtra[c - 0x1E00]);
  if (c >= 0x0660 && c <= 0x0669) return c - 0x0660 + '0';
  if (c >= 0x06F0 && c <= 0x06F9) return c - 0x06F0 + '0';
  switch (c) {
    case 0x0622:
    case 0x0623:
    case 0x0625:
    case 0x0671: return 0x0627;  // alef with hamza or madda
    case 0x0624: return 0x0648;  // waw with hamza
    case 0x0626:
    case 0x0649:
    case 0x06CC: return 0x064A;  // yeh with hamza, alef maqsura
    case 0x0629: return 0x0647;  // ta marbuta
    case 0x06A9: return 0x0643;  // keheh
    default: break;
  }
  if (c < 0x250 || (c >= 0x2000 && c <= 0x206F) || c == 0x060C || c == 0x061B || c == 0x061F || c == 0x06D4) {
    return U' ';
  }
  return c;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::vector<std::string> FoldedWords(std::string_view text) {
  std::vector<std::string> words(1);
  for (size_t pos = 0; pos < text.size();) {
    auto [c, len] = base::DecodeUtf8(text, pos);
    pos += len;
    char32_t f = Fold(c);
    if (f == kDrop) continue;
    if (f == U' ') {
      if (!words.back().empty()) words.emplace_back();
      continue;
    }
    AppendUtf8(words.back(), f);
  }
  if (words.back().empty()) words.pop_back();
  return words;
}

constexpr std::array<std::string_view, 12> kLatinArticles = {"al", "el",  "ad", "adh", "an", "ar",
                                                             "as", "ash", "at", "ath", "az", "ed"};
constexpr std::string_view kArabicArticle = "\u0627\u0644";

// A word without its article: "al" and its assimilated forms standing before another word, or
// Arabic's joined "ال" before at least two more letters.
bool DropArticle(std::string& word, bool last) {
  if (!last && std::find(kLatinArticles.begin(), kLatinArticles.end(), word) != kLatinArticles.end()) return true;
  if (word.starts_with(kArabicArticle) && word.size() >= kArabicArticle.size() + 4) {
    word.erase(0, kArabicArticle.size());
  }
  return false;
}

// A key as Latin spellings of one Arabic name vary: a doubled letter once, e and o as i and u,
// ai, ei and ey as ay, q as k, dh as d, and a word's closing h after a vowel dropped ("Zayed" and
// "Zayid", "Jubail" and "Jubayl", "Mansoura" and "Mansurah" meet). Arabic letters pass as they are.
std::string LooseKey(std::string_view key) {
  std::string out;
  for (size_t i = 0; i < key.size(); ++i) {
    char c = key[i];
    char next = i + 1 < key.size() ? key[i + 1] : ' ';
    if ((c == 'a' || c == 'e') && (next == 'i' || (c == 'e' && next == 'y'))) {
      out += "ay";
      ++i;
      continue;
    }
    if (c == 'h' && i > 0 && key[i - 1] == 'd') continue;
    if (c == 'h' && next == ' ' && !out.empty() && std::string_view("aiu").find(out.back()) != std::string_view::npos) {
      continue;
    }
    bool pair = i > 0 && key[i - 1] == c && (i < 2 || key[i - 2] != c) && (i + 1 == key.size() || next != c);
    if (pair && static_cast<unsigned char>(c) < 0x80) continue;  // a doubled letter, not a longer run
    out += c == 'e' ? 'i' : c == 'o' ? 'u' : c == 'q' ? 'k' : c;
  }
  if (out.size() > 1 && out.back() == 'h' &&
      std::string_view("aiu").find(out[out.size() - 2]) != std::string_view::npos) {
    out.pop_back();
  }
  return out;
}

std::vector<std::string> Words(const std::string& key) {
  std::vector<std::string> words;
  for (size_t start = 0; start < key.size();) {
    size_t end = std::min(key.find(' ', start), key.size());
    words.push_back(key.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

struct Entry {
  const PlaceRow* row;
  std::vector<std::string> keys;
  std::vector<std::string> looseKeys;
  std::vector<std::string> looseWords;  // every word of the loose keys
};

std::vector<std::string> KeysOf(const PlaceRow& row) {
  std::vector<std::string> keys{SearchKey(row.name), SearchKey(row.nameAr)};
  for (size_t start = 0; start < row.otherNames.size();) {
    size_t end = std::min(row.otherNames.find('|', start), row.otherNames.size());
    keys.push_back(SearchKey(row.otherNames.substr(start, end - start)));
    start = end + 1;
  }
  std::erase_if(keys, [](const std::string& k) { return k.empty(); });
  return keys;
}

const std::vector<Entry>& Entries() {
  static const std::vector<Entry> kEntries = [] {
    std::vector<Entry> all;
    all.reserve(std::size(kPlaceRows));
    for (const PlaceRow& row : kPlaceRows) {
      Entry e{&row, KeysOf(row), {}, {}};
      for (const std::string& key : e.keys) {
        e.looseKeys.push_back(LooseKey(key));
        for (std::string& w : Words(e.looseKeys.back())) e.looseWords.push_back(std::move(w));
      }
      all.push_back(std::move(e));
    }
    return all;
  }();
  return kEntries;
}

// How well a key matches the query: 0 the whole key, 1 its start, 2 the start of one of its
// words, 3 anywhere; nothing for no match.
std::optional<int> MatchRank(const std::string& key, const std::string& query) {
  if (key == query) return 0;
  size_t at = key.find(query);
  if (at == std::string::npos) return std::nullopt;
  if (at == 0) return 1;
  if (key[at - 1] == ' ') return 2;
  for (at = key.find(query, at + 1); at != std::string::npos; at = key.find(query, at + 1)) {
    if (key[at - 1] == ' ') return 2;
  }
  return 3;
}

// Each word of the query begins a word of one of the place's names: 4 for any other match.
bool WordsMatch(const Entry& e, const std::vector<std::string>& queryWords) {
  return std::all_of(queryWords.begin(), queryWords.end(), [&e](const std::string& q) {
    return std::any_of(e.looseWords.begin(), e.looseWords.end(),
                       [&q](const std::string& w) { return w.starts_with(q); });
  });
}

// The best rank of the place's names: as spelled (0-3, MatchRank), as loosely spelled (4-7), or
// word by word across its names (8).
std::optional<int> EntryRank(const Entry& e, const std::string& q, const std::string& loose,
                             const std::vector<std::string>& looseWords) {
  std::optional<int> best;
  for (const std::string& key : e.keys) {
    if (auto rank = MatchRank(key, q); rank && (!best || *rank < *best)) best = rank;
  }
  if (best) return best;
  for (const std::string& key : e.looseKeys) {
    if (auto rank = MatchRank(key, loose); rank && (!best || *rank + 4 < *best)) best = *rank + 4;
  }
  if (best) return best;
  if (WordsMatch(e, looseWords)) return 8;
  return std::nullopt;
}

// A place with its country's zone and the authority that its times follow.
Place Completed(Place p) {
  if (const Country* c = CountryOf(p.country)) p.zone = c->zone;
  p.authority = PracticeOf(RegionOf(p)).authority;
  return p;
}

Place FromRow(const PlaceRow& row) {
  std::optional<double> elevation;
  if (row.elevation >= 0) elevation = row.elevation;
  return Completed({std::string(row.id),
                    std::string(row.name),
                    std::string(row.nameAr),
                    std::string(row.country),
                    row.lat,
                    row.lon,
                    {},
                    {},
                    elevation});
}

double DistanceKm(double lat1, double lon1, double lat2, double lon2) {
  constexpr double kRadians = 0.017453292519943295;
  double dLat = (lat2 - lat1) * kRadians, dLon = (lon2 - lon1) * kRadians;
  double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
             std::cos(lat1 * kRadians) * std::cos(lat2 * kRadians) * std::sin(dLon / 2) * std::sin(dLon / 2);
  return 2 * 6371.0 * std::asin(std::min(1.0, std::sqrt(a)));
}

}  // namespace

std::string SearchKey(std::string_view text) {
  std::vector<std::string> words = FoldedWords(text);
  std::string key;
  for (size_t i = 0; i < words.size(); ++i) {
    if (DropArticle(words[i], i + 1 == words.size())) continue;
    if (!key.empty()) key += ' ';
    key += words[i];
  }
  return key;
}

std::optional<Place> PlaceByID(std::string_view id) {
  auto it = std::lower_bound(std::begin(kPlaceRows), std::end(kPlaceRows), id,
                             [](const PlaceRow& row, std::string_view want) { return row.id < want; });
  if (it == std::end(kPlaceRows) || it->id != id) return std::nullopt;
  return FromRow(*it);
}

std::vector<Place> SearchPlaces(std::string_view query, size_t limit) {
  std::string q = SearchKey(query);
  if (q.empty() || limit == 0) return {};
  std::string loose = LooseKey(q);
  std::vector<std::string> looseWords = Words(loose);
  // Best rank first; among equals the larger town, then the name.
  std::vector<std::tuple<int, int64_t, std::string_view, const PlaceRow*>> found;
  for (const Entry& e : Entries()) {
    if (auto rank = EntryRank(e, q, loose, looseWords))
      found.emplace_back(*rank, -e.row->population, e.row->name, e.row);
  }
  size_t n = std::min(limit, found.size());
  std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(n), found.end());
  std::vector<Place> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(FromRow(*std::get<3>(found[i])));
  return out;
}

base::Result<Place> HandPlace(std::string_view name, double lat, double lon) {
  if (SearchKey(name).empty()) return base::Fail("a place entered by hand needs a name");
  if (name.size() > 100) return base::Fail("a place's name must be at most 100 bytes");
  if (!std::isfinite(lat) || lat < -90 || lat > 90) return base::Fail("latitude must be -90–90");
  if (!std::isfinite(lon) || lon < -180 || lon > 180) return base::Fail("longitude must be -180–180");
  std::optional<std::string_view> country = CountryAt(lat, lon);
  if (!country || !CountryOf(*country)) {
    return base::Fail(fmt::format(
        "the place at {}, {} is not in the UAE, Saudi Arabia, Qatar, Kuwait, Bahrain, Oman, Egypt, Jordan or Lebanon",
        lat, lon));
  }
  return Completed(
      {std::string(kHandPlaceID), std::string(name), std::string(name), std::string(*country), lat, lon, {}, {}, {}});
}

const Region& NearestCatalogued(const Place& place) {
  const Region* best = &kRegions.front();
  double bestKm = INFINITY;
  for (const Region& r : kRegions) {
    if (!r.id.starts_with(place.country) || r.id.size() <= place.country.size() || r.id[place.country.size()] != '-') {
      continue;
    }
    double km = DistanceKm(place.lat, place.lon, r.lat, r.lng);
    if (km < bestKm) best = &r, bestKm = km;
  }
  return *best;
}

Region RegionOf(const Place& place) {
  if (auto region = RegionByID(place.id)) return *region;
  Region r = NearestCatalogued(place);
  r.authorityOf = r.id;
  r.id = place.id;
  r.name = place.name;
  r.lat = place.lat;
  r.lng = place.lon;
  r.elevation = place.elevation;
  return r;
}

Place PlaceOf(const Region& region) {
  if (auto p = PlaceByID(region.id)) return *p;
  return Completed({region.id, region.name, region.name, {}, region.lat, region.lng, {}, {}, {}});
}

std::optional<Place> PlaceForZone(std::string_view zone) {
  for (const auto& [alias, to] : kZoneAliases) {
    if (zone == alias) zone = to;
  }
  for (const Country& c : kCountries) {
    if (c.zone == zone && !zone.empty()) return PlaceByID(c.capital);
  }
  return std::nullopt;
}

std::string_view CountryName(std::string_view code) {
  const Country* c = CountryOf(code);
  return c ? c->name : std::string_view();
}

std::string_view CountryNameAr(std::string_view code) {
  const Country* c = CountryOf(code);
  return c ? c->nameAr : std::string_view();
}

namespace {

using base::JsonField;

constexpr std::tuple kPlaceFields{
    JsonField{"id", &Place::id},         JsonField{"name", &Place::name},
    JsonField{"nameAr", &Place::nameAr}, JsonField{"country", &Place::country},
    JsonField{"lat", &Place::lat},       JsonField{"lon", &Place::lon},
    JsonField{"zone", &Place::zone},     JsonField{"authority", &Place::authority},
};

}  // namespace

void WriteJson(base::JsonWriter& w, const Place& p) { base::WriteFields(w, p, kPlaceFields); }

}  // namespace dormel::timings
