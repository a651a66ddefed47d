// How the body moves: fixed steps through each advance, and contact with obstacles that keeps the
// part of a move running along the surface.
#include "sim/world/body_motion.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "actuators/motors.hpp"
#include "sim/world/body_contacts.hpp"

namespace dustwick::sim {

namespace {
constexpr double kDegree = std::numbers::pi / 180.0;
}  // namespace

using namespace body_contact;

BodyMotion::BodyMotion(const RoomGrid& grid, const RobotParams& params, Pose start,
                       CleaningLedger& ledger, RoomEntries* entries, StepEvents& events)
    : grid_{grid},
      params_{params},
      radius_{params.radius()},
      ledger_{ledger},
      entries_{entries},
      events_{events},
      pose_{start},
      stall_{{start.x, start.y}, params.radius()} {
  notePath({pose_.x, pose_.y}, {pose_.x, pose_.y}, 0, 0);  // the room it starts in
}

void BodyMotion::advance(double seconds, int driveStatus) {
  if (recordSteps_ || !advanceUnhindered(seconds, driveStatus)) {
    advanceInSteps(seconds, driveStatus);
  }
  pose_.heading = std::remainder(pose_.heading, 2 * std::numbers::pi);
  ledger_.cleanSweep();
}

void BodyMotion::advanceInSteps(double seconds, int driveStatus) {
  // The heading only changes while turning, and a turn does not move the body.
  const double dirX = std::cos(pose_.heading), dirY = std::sin(pose_.heading);
  const double step = std::chrono::duration<double>(params_.step).count();
  const double turnRate = params_.turnRate * kDegree;
  double turning = 0;  // [s] summed as advanceUnhindered() sums its steps
  for (double left = seconds; left > 1e-12; left -= step) {
    const double dt = std::min(step, left);
    if (recordSteps_) events_.path.push_back({pose_.x, pose_.y});
    switch (driveStatus) {
      case kDriveForward:
        counters_.forwardDistance +=
            move({dirX * params_.forwardSpeed * dt, dirY * params_.forwardSpeed * dt},
                 params_.forwardSpeed * dt, dt);
        break;
      case kDriveBackingOff:
        counters_.backwardDistance +=
            move({-dirX * params_.backwardSpeed * dt, -dirY * params_.backwardSpeed * dt},
                 params_.backwardSpeed * dt, dt);
        break;
      case kDriveTurningLeft:
      case kDriveTurningRight:
        pose_.heading += (driveStatus == kDriveTurningLeft ? -turnRate : turnRate) * dt;
        turning = turning == 0 ? dt : turning + dt;
        ledger_.sweep({pose_.x, pose_.y}, {pose_.x, pose_.y}, dt, counters_.time);
        break;
      default:
        ledger_.sweep({pose_.x, pose_.y}, {pose_.x, pose_.y}, dt, counters_.time);
        break;
    }
    counters_.time += dt;
    if (recordSteps_) recordStep();
  }
  counters_.rotation += turnRate * turning;
}

// Brings coverage up to date and records the step just taken.
void BodyMotion::recordStep() {
  ledger_.cleanSweep();
  events_.steps.push_back({pose_, WorldCounters{counters(), ledger_.counters()},
                           events_.path.size(), events_.covered.size(), events_.dust.size()});
}

// The whole of an advance in which nothing can be met: turning, standing, or driving far from any
// obstacle. It makes the same additions, step by step, as the stepping loop and move() do, so the
// pose, the times and the sweep come out bit for bit the same, without a step's bookkeeping.
// Returns false, having changed nothing, when an obstacle may be within reach.
bool BodyMotion::advanceUnhindered(double seconds, int driveStatus) {
  const bool forward = driveStatus == kDriveForward, backward = driveStatus == kDriveBackingOff;
  const double speed = forward    ? params_.forwardSpeed
                       : backward ? params_.backwardSpeed
                                  : 0.0;  // [m/s]
  if (speed > 0) {
    const double reach = speed * seconds * (1 + 1e-9);  // [m] a hair more than the path
    if (freeTravel_ < reach) {
      freeTravel_ = grid_.clearanceAt(pose_.x, pose_.y) - radius_ - kFreeMargin;
    }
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
  const double startTime = counters_.time;
  double duration = 0;
  double& travelled = backward ? counters_.backwardDistance : counters_.forwardDistance;
  if (speed > 0) inContact_ = false;  // every step moves freely
  const double turnRate = std::abs(turn);
  // The sums run in locals: as members, each step would store every one and load it again (the
  // compiler cannot tell `travelled` from the pose), a round trip through memory per addition.
  double x = pose_.x, y = pose_.y, heading = pose_.heading, time = counters_.time;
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
  counters_.time = time;
  freeTravel_ = free;
  travelled = distance;
  counters_.rotation += turnRate * duration;
  ledger_.sweepWhole(from, {pose_.x, pose_.y}, duration, startTime);
  if (speed > 0) notePath(from, {pose_.x, pose_.y}, startTime, counters_.time);
  return true;
}

// Moves the body by `wanted` [m] (of length `asked`) over `seconds`, sliding along whatever it
// meets, and returns the length of the path it took [m].
double BodyMotion::move(Vec wanted, double asked, double seconds) {
  if (freeTravel_ < asked) {
    freeTravel_ = grid_.clearanceAt(pose_.x, pose_.y) - radius_ - kFreeMargin;
  }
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
    if (recordSteps_) events_.path.push_back({pose_.x, pose_.y});
    ledger_.sweep(from, {pose_.x, pose_.y}, seconds, counters_.time);
    notePath(from, {pose_.x, pose_.y}, counters_.time, counters_.time + seconds);
    return asked;
  }
  return moveAgainstObstacles(wanted, asked, seconds);
}

// The part of move() where an obstacle lies within reach of the step: apart, so that the common
// free step does not pay for its registers and stack at every call.
double BodyMotion::moveAgainstObstacles(Vec wanted, double asked, double seconds) {
  freeTravel_ = -1;  // the contacts below change the geometry; look again next step
  Vec d = wanted;
  double timeLeft = seconds;
  double moved = 0;
  bool free = false;
  const double time = counters_.time;  // [s] the step's start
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
    if (recordSteps_) events_.path.push_back({pose_.x, pose_.y});
    ledger_.sweep(start, {pose_.x, pose_.y}, timeLeft * f, time);
    notePath(start, {pose_.x, pose_.y}, time + (seconds - timeLeft),
             time + (seconds - timeLeft) + timeLeft * f);
    timeLeft -= timeLeft * f;
    if (recordBends_) events_.bends.push_back({time + (seconds - timeLeft), pose_});
    if (!contact) {
      free = true;
      if (k == 0) inContact_ = false;  // the whole move went as asked
      break;
    }
    events_.blocked = true;
    if (!inContact_) ++counters_.contacts;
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
  if (!free && timeLeft > 0) {
    ledger_.sweep({pose_.x, pose_.y}, {pose_.x, pose_.y}, timeLeft, time);
  }
  if (moved < kHeldShare * asked) counters_.pushingTime += seconds;
  return moved;
}

}  // namespace dustwick::sim
