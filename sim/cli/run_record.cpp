/*
 * Hashes bytes or files with SHA-256 and uses those hashes to write and check the "run" record of
 * a single run's JSON. runRecord stores what repeats the run: the version, the first map's path
 * and hash, the reproducing arguments, the seed, the start, the faults and, when there are any,
 * the hashes of the map's input files. recordedSettings reads that record back. It refuses a
 * different version, a changed map or a changed input before it parses the recorded arguments.
 */
#include "sim/cli/run_record.hpp"

#include <nettle/sha2.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "sim/base/input_error.hpp"
#include "sim/base/utf8.hpp"
#include "sim/results/run_figures.hpp"

namespace dustwick::sim {

namespace {

// Finishes the hash and writes each of its 32 bytes as two lowercase digits, high nibble first, so
// the byte 0xa3 becomes "a3" and the whole hash becomes 64 characters.
std::string hexDigest(sha256_ctx& context) {
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t byte : digest) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0xf];
  }
  return hex;
}

}  // namespace

std::string sha256Hex(std::string_view bytes) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  return hexDigest(context);
}

// Hashed in chunks: an occupancy grid's image may be far larger than anything worth holding in
// memory, and every byte of the file that was run must count.
std::string fileSha256(const std::string& path) {
  auto error = [&](const std::string& what) { return InputError{validUtf8(path) + ": " + what}; };
  std::ifstream in{path, std::ios::binary};
  if (!in) throw error(std::string{"cannot open: "} + std::strerror(errno));
  sha256_ctx context;
  sha256_init(&context);
  char chunk[1 << 16];
  // A read that reaches the end sets eof and fail, yet its gcount is still hashed before the loop
  // stops. A 70000-byte file gives 65536 bytes and then 4464. An empty file gives one update of 0
  // bytes.
  while (in) {
    in.read(chunk, sizeof chunk);
    // Only bad() means a read error; the end of the file sets eof and fail, not bad.
    if (in.bad()) throw error(std::string{"cannot read: "} + std::strerror(errno));
    sha256_update(&context, static_cast<std::size_t>(in.gcount()),
                  reinterpret_cast<const std::uint8_t*>(chunk));
  }
  return hexDigest(context);
}

nlohmann::json runRecord(const Settings& s, const Pose& start,
                         const std::vector<std::string>& inputFiles) {
  nlohmann::json faults = nlohmann::json::array();
  for (const auto& f : s.faults) faults.push_back(f.text);
  // Only the first map path is recorded and hashed.
  nlohmann::json record = {
      {"version", DUSTWICK_VERSION},
      {"map", {{"path", s.mapPaths.front()}, {"sha256", fileSha256(s.mapPaths.front())}}},
      {"arguments", reproducingArguments(s)},
      {"seed", s.seed},
      {"random_start", s.randomStart},
      {"start",
       {{"x_m", start.x}, {"y_m", start.y}, {"heading_deg", headingDegrees(start.heading)}}},
      {"faults", faults}};
  // "inputs" is left out when there are none; recordedSettings reads a missing "inputs" as an
  // empty list.
  if (!inputFiles.empty()) {
    nlohmann::json inputs = nlohmann::json::array();
    for (const auto& path : inputFiles) {
      inputs.push_back({{"path", path}, {"sha256", fileSha256(path)}});
    }
    record["inputs"] = std::move(inputs);
  }
  return record;
}

Settings recordedSettings(const nlohmann::json& run, const std::string& source) {
  const auto& record = run.at("run");
  const std::string version = record.at("version").get<std::string>();
  if (version != DUSTWICK_VERSION) {
    throw InputError{source + ": recorded by dustwick-sim " + version + ", this is " +
                     DUSTWICK_VERSION + "; a different version may run differently"};
  }
  const std::string map = record.at("map").at("path").get<std::string>();
  const std::string hash = fileSha256(map);
  if (hash != record.at("map").at("sha256").get<std::string>()) {
    throw InputError{source + ": the map " + map +
                     " has changed since the run was recorded (its SHA-256 differs)"};
  }
  for (const auto& input : record.value("inputs", nlohmann::json::array())) {
    const std::string path = input.at("path").get<std::string>();
    if (fileSha256(path) != input.at("sha256").get<std::string>()) {
      throw InputError{source + ": " + path + ", read to build the map " + map +
                       ", has changed since the run was recorded (its SHA-256 differs)"};
    }
  }
  // The recorded arguments go through the ordinary command-line parser, so they get the same
  // checks as arguments typed by hand.
  CommandLine again = parseCommandLine(record.at("arguments").get<std::vector<std::string>>());
  return std::move(again.settings);
}

}  // namespace dustwick::sim
