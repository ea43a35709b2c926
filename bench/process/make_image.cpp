// Writes a synthetic 16-bit radiograph as an AllPro .XYZ file.
//   process_make_image OUT.XYZ [WIDTH HEIGHT] [smooth|edges]
//
// smooth (the default): soft tissue as broad smooth shapes, bone as bright
// bands, film-grain noise and a sprinkle of hot and dead pixels, so every
// filter of the recipe has something to do.
//
// edges: what the filters meet on real plates and a smooth picture hides:
// collimator edges, a step wedge, long bones with a bright cortical rim,
// fine wires, a saturated lead marker, quantum noise that grows with the
// signal, and salt and pepper.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

float smooth(float xf, float yf, float wf, float hf, std::mt19937& rng) {
  static std::normal_distribution<float> grain(0.0f, 500.0f);
  static std::uniform_real_distribution<float> u(0.0f, 1.0f);
  const float fx = (xf - wf * 0.5f) / (wf * 0.35f), fy = (yf - hf * 0.5f) / (hf * 0.4f);
  float v = 6000.0f + 18000.0f * std::exp(-(fx * fx + fy * fy));  // body
  const float bone = std::fabs((xf - wf * 0.5f) * 0.6f + (yf - hf * 0.5f) * 0.8f);
  if (bone < hf * 0.05f) v += 14000.0f + 3000.0f * std::sin(xf * 0.05f);  // shaft
  if (std::fabs(fx) > 1.3f) v = 2500.0f;                                   // collimated edge
  v += 1500.0f * std::sin(xf / 37.0f) * std::cos(yf / 53.0f) + grain(rng);
  const float s = u(rng);
  if (s < 0.0005f) v = 64000.0f;
  else if (s > 0.9995f) v = 300.0f;
  return v;
}

float edges(float xf, float yf, float wf, float hf, std::mt19937& rng) {
  static std::normal_distribution<float> unit(0.0f, 1.0f);
  static std::uniform_real_distribution<float> u(0.0f, 1.0f);
  const float x = xf / wf, y = yf / hf;
  // Collimator: the exposed field, sharp edges all round.
  if (x < 0.06f || x > 0.94f || y < 0.05f || y > 0.95f) return 1200.0f + 40.0f * unit(rng);
  float v = 9000.0f + 6000.0f * std::exp(-((x - 0.5f) * (x - 0.5f) + (y - 0.55f) * (y - 0.55f)) * 6.0f);  // soft tissue
  // Step wedge: eight flat steps along the top.
  if (y > 0.08f && y < 0.2f && x > 0.1f && x < 0.9f) v = 4000.0f + 7000.0f * std::floor((x - 0.1f) / 0.1f);
  // Two long bones: a bright cortical rim round a darker marrow.
  for (const float cy : {0.45f, 0.7f}) {
    const float d = std::fabs(y - cy - 0.08f * (x - 0.5f)) * hf;  // distance from the axis, pixels
    const float half = hf * 0.05f;
    if (x > 0.15f && x < 0.85f && d < half) v = d > half * 0.75f ? 52000.0f : 30000.0f;
  }
  // Wires: pairs three pixels wide.
  for (int i = 0; i < 5; ++i) {
    const float wx = wf * (0.2f + 0.13f * static_cast<float>(i));
    if (std::fabs(xf - wx) < 1.5f && y > 0.25f) v = 63000.0f;
  }
  // A saturated lead marker.
  if (x > 0.08f && x < 0.14f && y > 0.82f && y < 0.9f) return 65535.0f;
  v += unit(rng) * 4.0f * std::sqrt(v);  // quantum noise
  const float s = u(rng);
  if (s < 0.001f) v = 65535.0f;
  else if (s > 0.999f) v = 0.0f;
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 5 || argc == 3) {
    std::fprintf(stderr, "usage: %s OUT.XYZ [WIDTH HEIGHT] [smooth|edges]\n", argv[0]);
    return 2;
  }
  const int w = argc >= 4 ? std::stoi(argv[2]) : 4928;
  const int h = argc >= 4 ? std::stoi(argv[3]) : 3264;
  const std::string kind = argc == 5 ? argv[4] : "smooth";
  if (kind != "smooth" && kind != "edges") {
    std::fprintf(stderr, "%s: the picture is smooth or edges, not %s\n", argv[0], kind.c_str());
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f) return 1;
  const unsigned char head[4] = {static_cast<unsigned char>(w & 255), static_cast<unsigned char>(w >> 8),
                                 static_cast<unsigned char>(h & 255), static_cast<unsigned char>(h >> 8)};
  std::fwrite(head, 1, 4, f);
  std::mt19937 rng(7);
  std::vector<std::uint16_t> row(static_cast<std::size_t>(w));
  const float wf = static_cast<float>(w), hf = static_cast<float>(h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float xf = static_cast<float>(x), yf = static_cast<float>(y);
      const float v = kind == "edges" ? edges(xf, yf, wf, hf, rng) : smooth(xf, yf, wf, hf, rng);
      row[static_cast<std::size_t>(x)] = static_cast<std::uint16_t>(std::fmin(65535.0f, std::fmax(0.0f, v)));
    }
    std::fwrite(row.data(), 2, row.size(), f);  // little-endian hosts only, as the bench machines are
  }
  return std::fclose(f) == 0 ? 0 : 1;
}
