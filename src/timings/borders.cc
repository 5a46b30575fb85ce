#include "timings/borders.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <numbers>
#include <span>

namespace dormel::timings {

namespace {

struct BorderRing {
  std::string_view country;
  int32_t first, count;  // the ring's points in kBorderPoints
};

struct BorderPoint {
  int32_t lat, lon;  // degrees × kPointsPerDegree
};

#include "timings/borders_table.inc"

constexpr double kPointsPerDegree = 1e4;
constexpr double kKmPerDegreeLat = 110.574;
constexpr double kKmPerDegreeLonAtEquator = 111.32;

constexpr std::array<std::string_view, 9> kServed = {"ae", "sa", "qa", "kw", "bh", "om", "eg", "jo", "lb"};

// CountryHolding reads a country's rings as one run of the table.
constexpr bool RingsGroupedByCountry() {
  for (size_t i = 1; i < std::size(kBorderRings); ++i) {
    if (kBorderRings[i].country == kBorderRings[i - 1].country) continue;
    for (size_t j = 0; j < i; ++j) {
      if (kBorderRings[j].country == kBorderRings[i].country) return false;
    }
  }
  return true;
}
static_assert(RingsGroupedByCountry());

std::span<const BorderPoint> PointsOf(const BorderRing& ring) {
  return std::span(kBorderPoints).subspan(static_cast<size_t>(ring.first), static_cast<size_t>(ring.count));
}

// A point on the table's scale.
struct Scaled {
  double lat, lon;
};

Scaled ScaledOf(const BorderPoint& p) { return {static_cast<double>(p.lat), static_cast<double>(p.lon)}; }

// Whether the ring holds the point: a line from it due east crosses the ring's edges an odd
// number of times.
bool RingHolds(const BorderRing& ring, Scaled p) {
  std::span<const BorderPoint> points = PointsOf(ring);
  bool inside = false;
  Scaled a = ScaledOf(points.back());
  for (const BorderPoint& next : points) {
    Scaled b = ScaledOf(next);
    if ((a.lat > p.lat) != (b.lat > p.lat)) {
      double crossing = a.lon + (p.lat - a.lat) / (b.lat - a.lat) * (b.lon - a.lon);
      if (p.lon < crossing) inside = !inside;
    }
    a = b;
  }
  return inside;
}

// The country, served or not, whose rings hold the point an odd number of times.
std::optional<std::string_view> CountryHolding(Scaled p) {
  std::span<const BorderRing> rings(kBorderRings);
  while (!rings.empty()) {
    std::string_view code = rings.front().country;
    auto end = std::ranges::find_if(rings, [code](const BorderRing& r) { return r.country != code; });
    size_t holding = std::ranges::count_if(rings.begin(), end, [p](const BorderRing& r) { return RingHolds(r, p); });
    if (holding % 2 == 1) return code;
    rings = rings.subspan(static_cast<size_t>(end - rings.begin()));
  }
  return std::nullopt;
}

// Kilometres from the point to the nearest edge of the ring, on a plane tangent at the point.
double RingDistanceKm(const BorderRing& ring, Scaled p) {
  double kmPerLat = kKmPerDegreeLat / kPointsPerDegree;
  double kmPerLon =
      kKmPerDegreeLonAtEquator * std::cos(p.lat / kPointsPerDegree * std::numbers::pi / 180) / kPointsPerDegree;
  auto local = [&](const BorderPoint& q) { return Scaled{(q.lat - p.lat) * kmPerLat, (q.lon - p.lon) * kmPerLon}; };
  std::span<const BorderPoint> points = PointsOf(ring);
  double nearest = INFINITY;
  Scaled a = local(points.back());
  for (const BorderPoint& next : points) {
    Scaled b = local(next);
    double dLat = b.lat - a.lat;
    double dLon = b.lon - a.lon;
    double length2 = dLat * dLat + dLon * dLon;
    double t = length2 == 0 ? 0 : std::clamp(-(a.lat * dLat + a.lon * dLon) / length2, 0.0, 1.0);
    nearest = std::min(nearest, std::hypot(a.lat + t * dLat, a.lon + t * dLon));
    a = b;
  }
  return nearest;
}

// The one served country whose border passes within kBorderSlackKm of the point; nothing when
// none does, or more than one.
std::optional<std::string_view> ServedCountryNear(Scaled p) {
  std::optional<std::string_view> found;
  for (const BorderRing& ring : kBorderRings) {
    if (!IsServedCountry(ring.country) || found == ring.country) continue;
    if (RingDistanceKm(ring, p) > kBorderSlackKm) continue;
    if (found) return std::nullopt;
    found = ring.country;
  }
  return found;
}

}  // namespace

std::optional<std::string_view> CountryAt(double lat, double lon) {
  if (!std::isfinite(lat) || !std::isfinite(lon) || std::abs(lat) > 90 || std::abs(lon) > 180) return std::nullopt;
  Scaled p{lat * kPointsPerDegree, lon * kPointsPerDegree};
  if (std::optional<std::string_view> holding = CountryHolding(p)) return holding;
  return ServedCountryNear(p);
}

bool IsServedCountry(std::string_view code) { return std::ranges::find(kServed, code) != kServed.end(); }

}  // namespace dormel::timings
