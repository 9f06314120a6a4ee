// SPDX-License-Identifier: Apache-2.0
// One job of bench/icount: `IcountDriver JOB WHO CALLS` makes the job's
// 64 KiB input, makes one warm-up call, then CALLS more, and exits. The
// instruction count of one call is the difference of two runs with different
// CALLS, so that making the input, loading the libraries and the warm-up
// cancel out. Prints the job, the implementation and the total size of the
// results (which keeps every call); exits 2 for an unknown job. The
// georeferencing jobs convert 64 Ki points instead of bytes.
#include "../../tests/TextReference.hpp"
#include "../Prose.hpp"

#include <velk/Bounds.hpp>
#include <velk/Georeference.hpp>
#include <velk/Utils.hpp>

#include <absl/strings/escaping.h>
#include <modp_b16.h>
#include <modp_b64.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kSize = 64 << 10;

std::string randomBytes() {
  std::mt19937 rng(3);
  return velk::reference::randomBytes(rng, kSize);
}

// Lines of prose 60 to 90 bytes long, each ended by "\r\n".
std::string crlfText() {
  const std::string words = velk::bench::prose(2 * kSize, 7);
  std::mt19937 rng(8);
  std::string s;
  for (std::size_t at = 0; s.size() < kSize;) {
    const std::size_t line = 58 + rng() % 31;
    for (std::size_t i = 0; i < line; ++i, ++at)
      s += words[at] == '\n' ? ' ' : words[at];
    s += "\r\n";
  }
  s.resize(kSize);
  return s;
}

// The texts of the replaceAll rows of TextBench: a rare word once in the
// middle, and ", " after every word.
std::string fewMatches() {
  std::string s = velk::bench::prose(kSize);
  s.replace(kSize / 2, 8, "velkword");
  return s;
}
std::string manyMatches() {
  std::string s = velk::Utils::replaceAll(velk::bench::prose(kSize), " ", ", ");
  s.resize(kSize);
  return s;
}

// The escaped string stays in RapidJSON's buffer, uncopied.
std::size_t rapidjsonEscape(const std::string& s) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
  return buffer.GetSize();
}

// The straightforward replacement: std::string::find for each match, the
// text between them appended to a new string.
std::string findLoop(const std::string& s, const std::string& from, const std::string& to) {
  std::string out;
  out.reserve(s.size());
  std::size_t done = 0;
  for (std::size_t at; (at = s.find(from, done)) != std::string::npos; done = at + from.size())
    out.append(s, done, at - done).append(to);
  out.append(s, done, std::string::npos);
  return out;
}

// A scan line of 64 Ki returns at one platform pose, at the latitude that
// the job names, into an array that outlives the calls (so no store can be
// left out); what a call gives back is the last point's height, cut to an
// integer.
struct ScanLine {
  std::vector<double> ranges, scanAngles;
  std::vector<velk::georeference::Xyz> out;
};

ScanLine& scanLine() {
  static ScanLine line = [] {
    ScanLine l;
    std::mt19937_64 gen(2);
    std::uniform_real_distribution<double> range(5.0, 300.0), angle(-0.6, 0.6);
    for (std::size_t k = 0; k < kSize; ++k) {
      l.ranges.push_back(range(gen));
      l.scanAngles.push_back(angle(gen));
    }
    l.out.resize(kSize);
    return l;
  }();
  return line;
}

const velk::georeference::RotationMatrix kBoresight{0.9999,  -0.0100, 0.0050, 0.0100, 0.9999,
                                                    -0.0020, -0.0050, 0.0021, 0.9999};
const velk::georeference::RotationMatrix kImu{0.8660, -0.5000, 0.0, 0.5000, 0.8660,
                                              0.0,    0.0,     0.0, 1.0};

std::size_t georefLoop(double latitudeDegrees) {
  ScanLine& l = scanLine();
  const velk::georeference::Xyz gps{0.2, latitudeDegrees * 0.017453292519943295, 420.0};
  for (std::size_t k = 0; k < kSize; ++k)
    l.out[k] =
        velk::georeference::georeferenceWgs84(l.ranges[k], l.scanAngles[k], kBoresight, kImu, gps);
  return static_cast<std::size_t>(l.out.back().Z);
}

std::size_t georefBatch(double latitudeDegrees) {
  ScanLine& l = scanLine();
  const velk::georeference::Xyz gps{0.2, latitudeDegrees * 0.017453292519943295, 420.0};
  velk::georeference::georeferenceWgs84Batch(l.ranges.data(), l.scanAngles.data(), kSize,
                                             kBoresight, kImu, gps, l.out.data());
  return static_cast<std::size_t>(l.out.back().Z);
}

std::string noInput() { return {}; }

const unsigned char* bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// The size of the result, so that a decoder's vector is not copied.
using Call = std::function<std::size_t(const std::string&)>;

struct Job {
  const char* name;
  std::string (*input)();
  const char* who;
  Call call;
};

std::string encodeInput() { return randomBytes(); }
std::string decodeInput() {
  const std::string raw = randomBytes();
  return velk::Utils::base64_encode(bytes(raw), raw.size()).substr(0, kSize);
}
std::string proseInput() { return velk::bench::prose(kSize); }

// Survey-like points, interleaved doubles, as many whole points as 64 KiB
// holds (4096 of two coordinates, 2730 of three).
std::string pointsInput(std::size_t dims) {
  std::mt19937_64 rng(dims);
  std::uniform_real_distribution<double> easting(400000, 700000), northing(5000000, 6000000),
      height(-50, 3000);
  std::vector<double> p;
  for (std::size_t i = 0; i < kSize / sizeof(double) / dims; ++i) {
    p.push_back(easting(rng));
    p.push_back(northing(rng));
    if (dims == 3)
      p.push_back(height(rng));
  }
  return std::string(reinterpret_cast<const char*>(p.data()), p.size() * sizeof(double));
}
std::string xyInput() { return pointsInput(2); }
std::string xyzInput() { return pointsInput(3); }

const double* coordinates(const std::string& s) {
  return reinterpret_cast<const double*>(s.data());
}
std::size_t pointsIn(const std::string& s, std::size_t dims) {
  return s.size() / sizeof(double) / dims;
}

// What keeps a box: its x range, which depends on every point.
template <typename Box> std::size_t kept(const Box& box) {
  return static_cast<std::size_t>(box.maxx - box.minx);
}

const Job jobs[] = {
    {"base64_encode", encodeInput, "velk",
     [](const std::string& s) { return velk::Utils::base64_encode(bytes(s), s.size()).size(); }},
    {"base64_encode", encodeInput, "modp_b64",
     [](const std::string& s) {
       std::string out(modp_b64_encode_len(s.size()), '\0');
       return modp_b64_encode(out.data(), s.data(), s.size());
     }},
    {"base64_encode", encodeInput, "absl",
     [](const std::string& s) { return absl::Base64Escape(s).size(); }},
    {"base64_decode", decodeInput, "velk",
     [](const std::string& s) { return velk::Utils::base64_decode(s).size(); }},
    {"base64_decode", decodeInput, "modp_b64",
     [](const std::string& s) {
       std::string out(modp_b64_decode_len(s.size()), '\0');
       return modp_b64_decode(out.data(), s.data(), s.size());
     }},
    {"base64_decode", decodeInput, "absl",
     [](const std::string& s) {
       std::string out;
       absl::Base64Unescape(s, &out);
       return out.size();
     }},
    {"escape_prose", proseInput, "velk",
     [](const std::string& s) { return velk::Utils::escapeJSON(s).size(); }},
    {"escape_prose", proseInput, "rapidjson", rapidjsonEscape},
    {"escape_random", randomBytes, "velk",
     [](const std::string& s) { return velk::Utils::escapeJSON(s).size(); }},
    {"escape_random", randomBytes, "rapidjson", rapidjsonEscape},
    {"hexdump", randomBytes, "velk",
     [](const std::string& s) { return velk::Utils::hexDump(s.data(), s.size()).size(); }},
    // Hex digits only, 2 output bytes per input byte against hexDump's 4.75.
    {"hexdump", randomBytes, "modp_b16",
     [](const std::string& s) {
       std::string out(modp_b16_encode_len(s.size()), '\0');
       return modp_b16_encode(out.data(), s.data(), s.size());
     }},
    {"replace_crlf", crlfText, "velk",
     [](const std::string& s) { return velk::Utils::replaceAll(s, "\r\n", "\n").size(); }},
    {"replace_crlf", crlfText, "find_loop",
     [](const std::string& s) { return findLoop(s, "\r\n", "\n").size(); }},
    {"replace_few", fewMatches, "velk",
     [](const std::string& s) { return velk::Utils::replaceAll(s, "velkword", "VELK").size(); }},
    {"replace_few", fewMatches, "find_loop",
     [](const std::string& s) { return findLoop(s, "velkword", "VELK").size(); }},
    {"replace_many", manyMatches, "velk",
     [](const std::string& s) { return velk::Utils::replaceAll(s, ", ", ";\n").size(); }},
    {"replace_many", manyMatches, "find_loop",
     [](const std::string& s) { return findLoop(s, ", ", ";\n").size(); }},
    {"georef_45n", noInput, "velk", [](const std::string&) { return georefBatch(45.0); }},
    {"georef_45n", noInput, "loop", [](const std::string&) { return georefLoop(45.0); }},
    {"georef_33.9s", noInput, "velk", [](const std::string&) { return georefBatch(-33.9); }},
    {"georef_33.9s", noInput, "loop", [](const std::string&) { return georefLoop(-33.9); }},
    {"georef_89.5n", noInput, "velk", [](const std::string&) { return georefBatch(89.5); }},
    {"georef_89.5n", noInput, "loop", [](const std::string&) { return georefLoop(89.5); }},
    // Growing boxes over arrays of points, beside the per-point loop that a
    // caller writes without them.
    {"grow_box2d", xyInput, "velk",
     [](const std::string& s) {
       return kept(velk::BOX2D().growXY(coordinates(s), pointsIn(s, 2)));
     }},
    {"grow_box2d", xyInput, "loop",
     [](const std::string& s) {
       const double* p = coordinates(s);
       velk::BOX2D box;
       for (std::size_t i = 0, n = pointsIn(s, 2); i < n; ++i)
         box.grow(p[2 * i], p[2 * i + 1]);
       return kept(box);
     }},
    {"grow_box3d", xyzInput, "velk",
     [](const std::string& s) {
       return kept(velk::BOX3D().growXYZ(coordinates(s), pointsIn(s, 3)));
     }},
    {"grow_box3d", xyzInput, "loop",
     [](const std::string& s) {
       const double* p = coordinates(s);
       velk::BOX3D box;
       for (std::size_t i = 0, n = pointsIn(s, 3); i < n; ++i)
         box.grow(p[3 * i], p[3 * i + 1], p[3 * i + 2]);
       return kept(box);
     }},
    {"grow_bounds2d", xyInput, "velk",
     [](const std::string& s) {
       velk::Bounds bounds;
       bounds.growXY(coordinates(s), pointsIn(s, 2));
       return kept(bounds.to2d());
     }},
    {"grow_bounds2d", xyInput, "loop",
     [](const std::string& s) {
       const double* p = coordinates(s);
       velk::Bounds bounds;
       for (std::size_t i = 0, n = pointsIn(s, 2); i < n; ++i)
         bounds.grow(p[2 * i], p[2 * i + 1]);
       return kept(bounds.to2d());
     }},
    {"grow_bounds3d", xyzInput, "velk",
     [](const std::string& s) {
       velk::Bounds bounds;
       bounds.growXYZ(coordinates(s), pointsIn(s, 3));
       return kept(bounds.to3d());
     }},
    {"grow_bounds3d", xyzInput, "loop",
     [](const std::string& s) {
       const double* p = coordinates(s);
       velk::Bounds bounds;
       for (std::size_t i = 0, n = pointsIn(s, 3); i < n; ++i)
         bounds.grow(p[3 * i], p[3 * i + 1], p[3 * i + 2]);
       return kept(bounds.to3d());
     }},
};

} // namespace

int main(int argc, char** argv) {
  if (argc != 4)
    return 2;
  const std::string name = argv[1], who = argv[2];
  const long calls = std::atol(argv[3]);
  for (const Job& job : jobs) {
    if (name != job.name || who != job.who)
      continue;
    const std::string input = job.input();
    std::size_t sink = job.call(input);
    for (long i = 0; i < calls; ++i)
      sink += job.call(input);
    std::printf("%s %s %zu\n", job.name, job.who, sink);
    return 0;
  }
  return 2;
}
