// The body's contacts: the faces and corners of the obstacle cells near it, the first one a move
// meets, and how the obstacles met hold it.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "sim/world/body_contacts.hpp"
#include "sim/world/body_motion.hpp"
#include "sim/world/disc_pass.hpp"

namespace dustwick::sim {

using namespace body_contact;

// How an obstacle that the body touches, or has left by at most `tolerance` [m], holds it: the
// unit normal from the obstacle towards the body's centre, and how far the body stands off it
// beyond the contact distance. None if it is farther, or lies behind a face or past its ends.
std::optional<BodyMotion::Hold> BodyMotion::holdOf(int obstacle, double tolerance) const {
  const double px = pose_.x, py = pose_.y;
  const double stop = radius_ + kStandOff;
  const auto faceCount = static_cast<int>(faces_.size());
  if (obstacle < faceCount) {
    const Face& f = faces_[static_cast<std::size_t>(obstacle)];
    const double s = ((f.vertical ? px : py) - f.at) * f.normal;
    const double along = f.vertical ? py : px;
    if (s < radius_ - kTouching || s - stop > tolerance) return std::nullopt;
    if (along < f.from - kTouching || along > f.to + kTouching) return std::nullopt;
    return Hold{f.vertical ? Vec{f.normal, 0} : Vec{0, f.normal}, s - stop};
  }
  const Vec& c = corners_[static_cast<std::size_t>(obstacle - faceCount)];
  const double dx = px - c.x, dy = py - c.y;
  const double distance = length(dx, dy);
  if (distance - stop > tolerance || distance == 0) return std::nullopt;
  return Hold{{dx / distance, dy / distance}, distance - stop};
}

// A pocket: where the obstacle just met (the last of `met`) and another met earlier in the step
// both hold the body, the slide along the surface just met (`slide`, what is left of a slide along
// the other) can push into the other surface or run against the drive, so that each slide undoes
// the other and the body runs out of the pocket and back in at every step. The motion kept
// instead is what `drive` (the rest of the motion asked for) keeps against all of them at once:
// its projection onto the motions that push into none, which is the drive itself, a slide along
// one of the surfaces, or nothing where the drive pushes into both. In that last case the body
// rests once it touches them all; until then it slides along the surface just met, into the
// pocket. None when the slide stands: only the obstacle just met holds the body, or the slide
// pushes into no holding surface and runs with the drive.
std::optional<BodyMotion::Vec> BodyMotion::pocketMotion(const int* met, int count, Vec drive,
                                                        Vec slide, double tolerance) const {
  Hold holds[kMaxContacts];
  int holding = 0;
  for (int i = count - 1; i >= 0; --i) {
    if (std::find(met + i + 1, met + count, met[i]) != met + count) continue;  // met twice
    const std::optional<Hold> hold = holdOf(met[i], tolerance);
    if (hold) {
      holds[holding++] = *hold;
    } else if (i == count - 1) {
      return std::nullopt;  // the contact was rounded beyond a touch: nothing to go by
    }
  }
  if (holding < 2) return std::nullopt;  // holds[0] is the obstacle just met
  // A motion every holding surface allows: none pushes into it beyond the rounding of a slide.
  auto allowed = [&](Vec v) {
    const double tolerated = -kTangent * length(v.x, v.y);
    for (int i = 0; i < holding; ++i) {
      if (v.x * holds[i].normal.x + v.y * holds[i].normal.y < tolerated) return false;
    }
    return true;
  };
  const double withDrive = slide.x * drive.x + slide.y * drive.y;
  if (allowed(slide) &&
      withDrive > kTangent * length(slide.x, slide.y) * length(drive.x, drive.y)) {
    return std::nullopt;
  }
  if (allowed(drive)) return drive;
  // The nearest allowed motion lies on one of the surfaces' tangents, or is no motion at all.
  int best = -1;
  double bestLength = 0;
  for (int i = 0; i < holding; ++i) {
    const Vec n = holds[i].normal;
    const double into = drive.x * n.x + drive.y * n.y;
    const Vec along{drive.x - into * n.x, drive.y - into * n.y};
    const double alongLength = length(along.x, along.y);
    if (alongLength > bestLength && allowed(along)) {
      best = i;
      bestLength = alongLength;
    }
  }
  if (best >= 0) return slideAlong(drive, holds[best].normal, params_.wallFriction);
  for (int i = 1; i < holding; ++i) {
    if (holds[i].gap > kTouching) return slideAlong(drive, holds[0].normal, params_.wallFriction);
  }
  return Vec{0, 0};
}

// [m] from the body's centre to the nearest face or corner gathered, on the floor side.
double BodyMotion::nearestObstacle() const {
  double nearest = 1e300;
  const double px = pose_.x, py = pose_.y;
  for (const Face& f : faces_) {
    const double s = ((f.vertical ? px : py) - f.at) * f.normal;
    if (s < radius_ - kTouching) continue;  // behind the face: another face is nearer
    const double along = f.vertical ? py : px;
    const double beyond = std::max({f.from - along, 0.0, along - f.to});
    nearest = std::min(nearest, length(s, beyond));
  }
  for (const Vec& c : corners_) nearest = std::min(nearest, length(px - c.x, py - c.y));
  return nearest;
}

// The first obstacle the body touches while its centre moves by `d` from where it is now, if it
// touches one before the end of the move.
std::optional<BodyMotion::Contact> BodyMotion::firstContact(Vec d) const {
  std::optional<Contact> first;
  const double px = pose_.x, py = pose_.y;
  // The body stops a hair short of the surface, so that rounding never leaves it overlapping.
  const double stop = radius_ + kStandOff;
  for (const Face& f : faces_) {
    // Signed distance of the centre from the face's line, positive on the floor side.
    const double s = ((f.vertical ? px : py) - f.at) * f.normal;
    const double approach = -(f.vertical ? d.x : d.y) * f.normal;  // closing speed per move
    if (approach <= 0 || s < radius_ - kTouching) continue;  // moving away, or behind the face
    // Already touching: no step into the surface at all, so the slide that follows continues the
    // previous one exactly.
    const double t = s - stop <= kTouching ? 0.0 : (s - stop) / approach;
    if (t > 1 || (first && t >= first->fraction)) continue;
    const double along = f.vertical ? py + d.y * t : px + d.x * t;
    if (along < f.from || along > f.to) continue;  // past its end: a corner's business
    first = Contact{t, f.vertical ? Vec{f.normal, 0} : Vec{0, f.normal},
                    static_cast<int>(&f - faces_.data())};
  }
  const double a = d.x * d.x + d.y * d.y;
  for (const Vec& c : corners_) {
    const double wx = px - c.x, wy = py - c.y;
    const double b = 2 * (wx * d.x + wy * d.y);
    const double gap = wx * wx + wy * wy - stop * stop;
    // Moving away, or along the tangent: the circle curves away from a tangent move, which the
    // rounding of the projection that made it must not turn into a contact.
    if (b >= -kTangent * radius_ * std::sqrt(a) || gap < -2 * radius_ * kTouching) continue;
    double t = 0;
    if (gap > 0) {
      const std::optional<DiscPass> pass = discPass(a, b, gap);
      if (!pass) continue;
      t = pass->enter;
    }
    // Faces win ties: their normals are exact.
    if (t > 1 || (first && t >= first->fraction)) continue;
    const double hx = px + d.x * t - c.x, hy = py + d.y * t - c.y;
    const double norm = length(hx, hy);
    first = Contact{t,
                    {hx / norm, hy / norm},
                    static_cast<int>(faces_.size()) + static_cast<int>(&c - corners_.data())};
  }
  return first;
}

// Collects the faces and convex corners of obstacle cells within `reach` [m] of the body's edge.
void BodyMotion::gatherNearbyObstacles(double reach) {
  faces_.clear();
  corners_.clear();
  nearbyCentre_ = {pose_.x, pose_.y};
  nearbyReach_ = reach;
  const double extent = radius_ + reach;
  // The window stays one cell inside the margin, which is all obstacle: nothing is lost by
  // clamping it there, and no lookup needs a bounds check.
  const double cell = grid_.cellSize();
  const int margin = grid_.margin();
  const int c0 = std::max(1 - margin, static_cast<int>(std::floor((pose_.x - extent) / cell)));
  const int c1 = std::min(grid_.map().columns + margin - 2,
                          static_cast<int>(std::floor((pose_.x + extent) / cell)));
  const int r0 = std::max(1 - margin, static_cast<int>(std::floor((pose_.y - extent) / cell)));
  const int r1 = std::min(grid_.map().rows + margin - 2,
                          static_cast<int>(std::floor((pose_.y + extent) / cell)));
  // The grid's layout in locals: the faces and corners are pushed onto vectors, whose allocations
  // could, for all the compiler knows, change the members, which it would then read again at
  // every cell.
  const std::uint8_t* const cells = grid_.blockedCells();
  const auto stride = static_cast<std::ptrdiff_t>(grid_.stride());
  auto solid = [=](int c, int r) { return cells[(r + margin) * stride + c + margin] != 0; };
  // Faces between neighbouring cells, one of them solid, merged into runs along each line.
  auto addRun = [&](bool vertical, double at, double normal, int from, int to) {
    faces_.push_back({vertical, at, from * cell, to * cell, normal});
  };
  for (int c = c0; c <= c1 + 1; ++c) {  // vertical lines x = c * cell
    int runStart = 0, runNormal = 0;
    for (int r = r0; r <= r1 + 1; ++r) {
      const bool left = r <= r1 && solid(c - 1, r), right = r <= r1 && solid(c, r);
      const int normal = r > r1 || left == right ? 0 : left ? 1 : -1;
      if (normal != runNormal) {
        if (runNormal != 0) addRun(true, c * cell, runNormal, runStart, r);
        runStart = r;
        runNormal = normal;
      }
    }
  }
  for (int r = r0; r <= r1 + 1; ++r) {  // horizontal lines y = r * cell
    int runStart = 0, runNormal = 0;
    for (int c = c0; c <= c1 + 1; ++c) {
      const bool above = c <= c1 && solid(c, r - 1), below = c <= c1 && solid(c, r);
      const int normal = c > c1 || above == below ? 0 : above ? 1 : -1;
      if (normal != runNormal) {
        if (runNormal != 0) addRun(false, r * cell, runNormal, runStart, c);
        runStart = c;
        runNormal = normal;
      }
    }
  }
  // A cell corner sticks out into the floor when one of the four cells around it is solid, or two
  // that touch only at the corner. Elsewhere a face run covers it.
  for (int r = r0; r <= r1 + 1; ++r) {
    for (int c = c0; c <= c1 + 1; ++c) {
      const bool nw = solid(c - 1, r - 1), ne = solid(c, r - 1);
      const bool sw = solid(c - 1, r), se = solid(c, r);
      const int count = nw + ne + sw + se;
      if (count == 1 || (count == 2 && nw == se)) corners_.push_back({c * cell, r * cell});
    }
  }
}

}  // namespace dustwick::sim
