/*
 * Estimates the skew of a 1-bit page from projection profiles. FindSkewDegrees collects the
 * coordinates of foreground pixels, sampled down to about max_points. ProfileScore bins those
 * points along lines of a candidate angle and scores the result by its sum of squares, which grows
 * as points crowd into few bins. The search moves from whole degrees to tenths to hundredths
 * around the best angle so far, reusing one bins vector for every score.
 */
#include "platform/imaging/deskew.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pvl::imaging {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Point {
  float x, y;
};

// Sum of squared row counts of the points projected across lines of the angle.
double ProfileScore(const std::vector<Point>& points, double degrees, double extent, std::vector<uint32_t>& bins) {
  const double a = degrees * kPi / 180.0;
  const double s = std::sin(a), c = std::cos(a);
  // Lines with direction (cos a, sin a): r = y cos a - x sin a is constant along each.
  bins.assign(static_cast<size_t>(2 * extent) + 3, 0);
  for (const Point& p : points) {
    const double r = p.y * c - p.x * s + extent + 1;
    // r is positive here, so the cast rounds down.
    ++bins[static_cast<size_t>(r)];
  }
  double score = 0;
  for (uint32_t b : bins) score += static_cast<double>(b) * b;
  return score;
}

}  // namespace

bool FindSkewDegrees(ConstPixelView bits, bool background, double max_degrees, uint64_t max_points,
                     double* degrees) {
  if (bits.empty() || bits.bits != 1 || degrees == nullptr) return false;
  uint64_t total = 0;
  for (uint32_t y = 0; y < bits.height; ++y)
    for (uint32_t x = 0; x < bits.width; ++x) total += GetBit(bits.row(y), x) != background;
  if (total == 0) return false;
  // Rounded-up division: 1000 points with max_points 300 keep every 4th, 250 in all.
  const uint64_t keep_every = max_points > 0 && total > max_points ? (total + max_points - 1) / max_points : 1;
  std::vector<Point> points;
  points.reserve(static_cast<size_t>(std::min<uint64_t>(total / keep_every + 1, 1u << 24)));
  uint64_t seen = 0;
  for (uint32_t y = 0; y < bits.height; ++y)
    for (uint32_t x = 0; x < bits.width; ++x)
      if (GetBit(bits.row(y), x) != background && seen++ % keep_every == 0)
        points.push_back(Point{static_cast<float>(x), static_cast<float>(y)});

  const double extent = std::hypot(static_cast<double>(bits.width), static_cast<double>(bits.height));
  std::vector<uint32_t> bins;
  double best = 0, best_score = -1;
  max_degrees = std::clamp(std::fabs(max_degrees), 0.0, 89.0);
  // Coarse steps of a degree, then tenths, then hundredths around the best.
  for (double step : {1.0, 0.1, 0.01}) {
    // The whole-degree pass covers the full range. Later passes reach 10 steps either side of the
    // best angle so far, that is 1 degree and then 0.1 degree.
    const double centre = best, reach = step == 1.0 ? max_degrees : step * 10;
    // The 1e-9 slack lets the last step be reached despite accumulated floating-point error.
    for (double d = centre - reach; d <= centre + reach + 1e-9; d += step) {
      if (std::fabs(d) > max_degrees + 1e-9) continue;
      const double score = ProfileScore(points, d, extent, bins);
      // Scores within 1e-6 of each other count as equal, and then the angle nearer zero wins.
      if (score > best_score + 1e-6 || (std::fabs(score - best_score) <= 1e-6 && std::fabs(d) < std::fabs(best))) {
        best_score = score;
        best = d;
      }
    }
  }
  *degrees = std::round(best * 100) / 100;
  return true;
}

}  // namespace pvl::imaging
