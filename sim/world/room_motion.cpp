// How the robot moves: fixed steps through each sleep, and contact with obstacles that keeps the
// part of a move running along the surface.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "actuators/cleaner.hpp"
#include "actuators/motors.hpp"
#include "sim/world/disc_pass.hpp"
#include "sim/world/room_world.hpp"

namespace dustwick::sim {

namespace {
// Plain sqrt: std::hypot guards against overflow we cannot meet, at several times the cost.
double length(double x, double y) {
  return std::sqrt(x * x + y * y);
}
constexpr double kDegree = std::numbers::pi / 180.0;
// A contact found this far inside a surface is rounding, not a real overlap [m].
constexpr double kTouching = 1e-9;
// How far short of an obstacle a moving body stops [m]: far below anything measured, and far
// above the rounding of positions of a few metres.
constexpr double kStandOff = 1e-10;
// Free travel is counted this much short of the nearest obstacle [m], so that a body moved freely
// up to it still stands off a surface by more than rounding, as a contact leaves it.
constexpr double kFreeMargin = 1e-9;
// A move whose direction leans less than this (as a cosine) into a corner runs along it.
constexpr double kTangent = 1e-9;
// A step that moves the body less than this share of the distance asked for counts as pushing.
constexpr double kHeldShare = 1e-3;
// A blocked move is projected onto the surface at most this many times in one step; two walls
// of a concave corner need two.
constexpr int kMaxContacts = 4;

// What is left of `rest` [m] after a contact whose unit normal `n` points from the obstacle
// towards the body: the part that pushes into the surface is lost, and with friction `mu` a share
// of the sliding in proportion to that push.
Point slideAlong(Point rest, Point n, double mu) {
  const double into = rest.x * n.x + rest.y * n.y;
  if (into < 0) {
    rest.x -= into * n.x;
    rest.y -= into * n.y;
    const double along = length(rest.x, rest.y);
    if (mu > 0 && along > 0) {
      const double kept = std::max(0.0, along + mu * into) / along;
      rest.x *= kept;
      rest.y *= kept;
    }
  }
  return rest;
}
}  // namespace

void RoomWorld::advance(double seconds, int driveStatus, int cleanPhase) {
  blocked_ = false;
  cleanPhase_ = cleanPhase;
  // A pass ends when the cleaner stops: the next sweep does not continue the last one.
  if (cleanPhase == kNotCleaning) ++sweepId_;
  if (!stepObserver_ && advanceUnhindered(seconds, driveStatus)) {
    pose_.heading = std::remainder(pose_.heading, 2 * std::numbers::pi);
    cleanSweep();
    return;
  }
  // The heading only changes while turning, and a turn does not move the body.
  const double dirX = std::cos(pose_.heading), dirY = std::sin(pose_.heading);
  const double step = std::chrono::duration<double>(params_.step).count();
  const double turnRate = params_.turnRate * kDegree;
  double turning = 0;  // [s] summed as advanceUnhindered() sums its steps
  for (double left = seconds; left > 1e-12; left -= step) {
    const double dt = std::min(step, left);
    if (stepObserver_) stepPath_.assign(1, {pose_.x, pose_.y});
    switch (driveStatus) {
      case kDriveForward:
        forwardDistance_ +=
            move({dirX * params_.forwardSpeed * dt, dirY * params_.forwardSpeed * dt},
                 params_.forwardSpeed * dt, dt);
        break;
      case kDriveBackingOff:
        backwardDistance_ +=
            move({-dirX * params_.backwardSpeed * dt, -dirY * params_.backwardSpeed * dt},
                 params_.backwardSpeed * dt, dt);
        break;
      case kDriveTurningLeft:
      case kDriveTurningRight:
        pose_.heading += (driveStatus == kDriveTurningLeft ? -turnRate : turnRate) * dt;
        turning = turning == 0 ? dt : turning + dt;
        sweep({pose_.x, pose_.y}, {pose_.x, pose_.y}, dt);
        break;
      default:
        sweep({pose_.x, pose_.y}, {pose_.x, pose_.y}, dt);
        break;
    }
    time_ += dt;
    if (stepObserver_) {
      cleanSweep();
      stepObserver_(*this);
    }
  }
  rotation_ += turnRate * turning;
  pose_.heading = std::remainder(pose_.heading, 2 * std::numbers::pi);
  cleanSweep();
}

// The whole of an advance in which nothing can be met: turning, standing, or driving far from any
// obstacle. It makes the same additions, step by step, as the stepping loop and move() do, so the
// pose, the times and the sweep come out bit for bit the same, without a step's bookkeeping.
// Returns false, having changed nothing, when an obstacle may be within reach.
bool RoomWorld::advanceUnhindered(double seconds, int driveStatus) {
  const bool forward = driveStatus == kDriveForward, backward = driveStatus == kDriveBackingOff;
  const double speed = forward    ? params_.forwardSpeed
                       : backward ? params_.backwardSpeed
                                  : 0.0;  // [m/s]
  if (speed > 0) {
    const double reach = speed * seconds * (1 + 1e-9);  // [m] a hair more than the path
    if (freeTravel_ < reach) freeTravel_ = clearanceAt(pose_.x, pose_.y) - radius_ - kFreeMargin;
    if (freeTravel_ < reach) return false;
  }
  const double step = std::chrono::duration<double>(params_.step).count();
  const double dirX = backward ? -std::cos(pose_.heading) : std::cos(pose_.heading);
  const double dirY = backward ? -std::sin(pose_.heading) : std::sin(pose_.heading);
  const double turn = (driveStatus == kDriveTurningLeft    ? -params_.turnRate
                       : driveStatus == kDriveTurningRight ? params_.turnRate
                                                           : 0.0) *
                      kDegree;
  const Vec from{pose_.x, pose_.y};
  const double startTime = time_;
  double duration = 0;
  double& travelled = backward ? backwardDistance_ : forwardDistance_;
  if (speed > 0) inContact_ = false;  // every step moves freely
  const double turnRate = std::abs(turn);
  // The sums run in locals: as members, each step would store every one and load it again (the
  // compiler cannot tell `travelled` from the pose), a round trip through memory per addition.
  double x = pose_.x, y = pose_.y, heading = pose_.heading, time = time_;
  double free = freeTravel_, distance = travelled;
  // What a step of dt [s] adds, as the stepping loop works it out. All steps but a short last
  // one are whole steps, whose additions are worked out once.
  struct Additions {
    double x, y, asked, heading;
  };
  auto additions = [&](double dt) {
    return Additions{dirX * speed * dt, dirY * speed * dt, speed * dt, turn * dt};
  };
  const Additions wholeStep = additions(step);
  for (double left = seconds; left > 1e-12; left -= step) {
    const double dt = std::min(step, left);
    const Additions add = dt == step ? wholeStep : additions(dt);
    if (speed > 0) {
      x += add.x;
      y += add.y;
      free -= add.asked;
      distance += add.asked;
    }
    heading += add.heading;
    duration += dt;  // the first step's dt exactly, as the stepping loop's sum starts
    time += dt;
  }
  pose_ = {x, y, heading};
  time_ = time;
  freeTravel_ = free;
  travelled = distance;
  rotation_ += turnRate * duration;
  if (cleanPhase_ != kNotCleaning && duration > 0) {
    sweep_ = {from, {pose_.x, pose_.y}, duration, startTime, {}, 0, true};
  }
  if (speed > 0) notePath(from, {pose_.x, pose_.y}, startTime, time_);
  return true;
}

// Moves the body by `wanted` [m] (of length `asked`) over `seconds`, sliding along whatever it
// meets, and returns the length of the path it took [m].
double RoomWorld::move(Vec wanted, double asked, double seconds) {
  if (freeTravel_ < asked) freeTravel_ = clearanceAt(pose_.x, pose_.y) - radius_ - kFreeMargin;
  if (freeTravel_ < asked) {
    // Near an obstacle: know the boundary within reach of this whole step.
    const double reach = std::max(0.06, 4 * asked);
    double left = reach - length(pose_.x - nearbyCentre_.x, pose_.y - nearbyCentre_.y);
    if (nearbyReach_ < 0 || left < asked) {
      gatherNearbyObstacles(reach);
      left = reach;
    }
    freeTravel_ = std::min(left, nearestObstacle() - radius_ - kFreeMargin);
  }
  const Vec from{pose_.x, pose_.y};
  if (freeTravel_ >= asked) {
    // Nothing within reach of this step: the common case, in open floor or beside a wall.
    inContact_ = false;
    freeTravel_ -= asked;
    pose_.x += wanted.x;
    pose_.y += wanted.y;
    if (stepObserver_) stepPath_.push_back({pose_.x, pose_.y});
    sweep(from, {pose_.x, pose_.y}, seconds);
    notePath(from, {pose_.x, pose_.y}, time_, time_ + seconds);
    return asked;
  }
  return moveAgainstObstacles(wanted, asked, seconds);
}

// The part of move() where an obstacle lies within reach of the step: apart, so that the common
// free step does not pay for its registers and stack at every call.
double RoomWorld::moveAgainstObstacles(Vec wanted, double asked, double seconds) {
  freeTravel_ = -1;  // the contacts below change the geometry; look again next step
  Vec d = wanted;
  double timeLeft = seconds;
  double moved = 0;
  bool free = false;
  // The obstacles met in this step. One met earlier still holds the body when the body has left
  // it by no more than sliding along a corner's tangent for the whole step could take it away
  // (asked^2 / 2R), with a margin.
  int met[kMaxContacts];
  int metCount = 0;
  const double holding = asked * asked / radius_ + kTouching;
  for (int k = 0; k < kMaxContacts && (d.x != 0 || d.y != 0); ++k) {
    const std::optional<Contact> contact = firstContact(d);
    const double f = contact ? contact->fraction : 1.0;
    const Vec start{pose_.x, pose_.y};
    pose_.x += d.x * f;
    pose_.y += d.y * f;
    moved += length(d.x, d.y) * f;
    if (stepObserver_) stepPath_.push_back({pose_.x, pose_.y});
    sweep(start, {pose_.x, pose_.y}, timeLeft * f);
    notePath(start, {pose_.x, pose_.y}, time_ + (seconds - timeLeft),
             time_ + (seconds - timeLeft) + timeLeft * f);
    timeLeft -= timeLeft * f;
    if (bendObserver_) bendObserver_(time_ + (seconds - timeLeft), pose_);
    if (!contact) {
      free = true;
      if (k == 0) inContact_ = false;  // the whole move went as asked
      break;
    }
    blocked_ = true;
    if (!inContact_) ++contacts_;
    inContact_ = true;
    met[metCount++] = contact->obstacle;
    // Keep what runs along the surface; lose what pushes into it, and with friction a share of
    // the sliding in proportion to that push.
    d = slideAlong({d.x * (1 - f), d.y * (1 - f)}, contact->normal, params_.wallFriction);
    if (metCount > 1 && (d.x != 0 || d.y != 0)) {
      // Held by two obstacles at once, the body keeps only what the drive itself leaves it.
      const Vec drive{wanted.x * (timeLeft / seconds), wanted.y * (timeLeft / seconds)};
      if (const std::optional<Vec> pocket = pocketMotion(met, metCount, drive, d, holding)) {
        d = *pocket;
      }
    }
  }
  // Whatever time is left, the body spends where it stands: pinned in a corner, or with nothing
  // left of the motion after friction.
  if (!free && timeLeft > 0) sweep({pose_.x, pose_.y}, {pose_.x, pose_.y}, timeLeft);
  if (moved < kHeldShare * asked) pushingTime_ += seconds;
  return moved;
}

// How an obstacle that the body touches, or has left by at most `tolerance` [m], holds it: the
// unit normal from the obstacle towards the body's centre, and how far the body stands off it
// beyond the contact distance. None if it is farther, or lies behind a face or past its ends.
std::optional<RoomWorld::Hold> RoomWorld::holdOf(int obstacle, double tolerance) const {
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
std::optional<RoomWorld::Vec> RoomWorld::pocketMotion(const int* met, int count, Vec drive,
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
double RoomWorld::nearestObstacle() const {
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
std::optional<RoomWorld::Contact> RoomWorld::firstContact(Vec d) const {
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
void RoomWorld::gatherNearbyObstacles(double reach) {
  faces_.clear();
  corners_.clear();
  nearbyCentre_ = {pose_.x, pose_.y};
  nearbyReach_ = reach;
  const double extent = radius_ + reach;
  // The window stays one cell inside the margin, which is all obstacle: nothing is lost by
  // clamping it there, and no lookup needs a bounds check.
  const int c0 = std::max(1 - margin_, static_cast<int>(std::floor((pose_.x - extent) / cell_)));
  const int c1 = std::min(map_.columns + margin_ - 2,
                          static_cast<int>(std::floor((pose_.x + extent) / cell_)));
  const int r0 = std::max(1 - margin_, static_cast<int>(std::floor((pose_.y - extent) / cell_)));
  const int r1 =
      std::min(map_.rows + margin_ - 2, static_cast<int>(std::floor((pose_.y + extent) / cell_)));
  // The grid's layout in locals: the faces and corners are pushed onto vectors, whose allocations
  // could, for all the compiler knows, change the members, which it would then read again at
  // every cell.
  const std::uint8_t* const cells = blocked_cells_.data();
  const auto stride = static_cast<std::ptrdiff_t>(stride_);
  const int margin = margin_;
  auto solid = [=](int c, int r) { return cells[(r + margin) * stride + c + margin] != 0; };
  // Faces between neighbouring cells, one of them solid, merged into runs along each line.
  auto addRun = [&](bool vertical, double at, double normal, int from, int to) {
    faces_.push_back({vertical, at, from * cell_, to * cell_, normal});
  };
  for (int c = c0; c <= c1 + 1; ++c) {  // vertical lines x = c * cell
    int runStart = 0, runNormal = 0;
    for (int r = r0; r <= r1 + 1; ++r) {
      const bool left = r <= r1 && solid(c - 1, r), right = r <= r1 && solid(c, r);
      const int normal = r > r1 || left == right ? 0 : left ? 1 : -1;
      if (normal != runNormal) {
        if (runNormal != 0) addRun(true, c * cell_, runNormal, runStart, r);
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
        if (runNormal != 0) addRun(false, r * cell_, runNormal, runStart, c);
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
      if (count == 1 || (count == 2 && nw == se)) corners_.push_back({c * cell_, r * cell_});
    }
  }
}

}  // namespace dustwick::sim
