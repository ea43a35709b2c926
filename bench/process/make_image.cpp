// Writes a synthetic 16-bit radiograph as an AllPro .XYZ file: soft tissue
// as broad smooth shapes, bone as bright bands with sharp edges, film-grain
// noise and a sprinkle of hot and dead pixels, so every filter of the
// recipe has something to do.
//   process_make_image OUT.XYZ [WIDTH HEIGHT]

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: %s OUT.XYZ [WIDTH HEIGHT]\n", argv[0]);
    return 2;
  }
  const int w = argc == 4 ? std::stoi(argv[2]) : 4928;
  const int h = argc == 4 ? std::stoi(argv[3]) : 3264;
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f) return 1;
  const unsigned char head[4] = {static_cast<unsigned char>(w & 255), static_cast<unsigned char>(w >> 8),
                                 static_cast<unsigned char>(h & 255), static_cast<unsigned char>(h >> 8)};
  std::fwrite(head, 1, 4, f);
  std::mt19937 rng(7);
  std::normal_distribution<float> grain(0.0f, 500.0f);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<std::uint16_t> row(static_cast<std::size_t>(w));
  for (int y = 0; y < h; ++y) {
    const float yf = static_cast<float>(y), hf = static_cast<float>(h), wf = static_cast<float>(w);
    for (int x = 0; x < w; ++x) {
      const float xf = static_cast<float>(x);
      const float fx = (xf - wf * 0.5f) / (wf * 0.35f), fy = (yf - hf * 0.5f) / (hf * 0.4f);
      float v = 6000.0f + 18000.0f * std::exp(-(fx * fx + fy * fy));  // body
      const float bone = std::fabs((xf - wf * 0.5f) * 0.6f + (yf - hf * 0.5f) * 0.8f);
      if (bone < hf * 0.05f) v += 14000.0f + 3000.0f * std::sin(xf * 0.05f);  // shaft
      if (std::fabs(fx) > 1.3f) v = 2500.0f;                                   // collimated edge
      v += 1500.0f * std::sin(xf / 37.0f) * std::cos(yf / 53.0f) + grain(rng);
      const float s = u(rng);
      if (s < 0.0005f) v = 64000.0f;
      else if (s > 0.9995f) v = 300.0f;
      row[static_cast<std::size_t>(x)] = static_cast<std::uint16_t>(std::fmin(65535.0f, std::fmax(0.0f, v)));
    }
    std::fwrite(row.data(), 2, row.size(), f);  // little-endian hosts only, as the bench machines are
  }
  return std::fclose(f) == 0 ? 0 : 1;
}
