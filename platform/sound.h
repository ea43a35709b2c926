#pragma once
// Short sounds the station plays as a cue (the generator's prep), never
// waited for. A machine without sound output plays nothing and says nothing:
// a missing cue must not stop an exposure.

#include <string>
#include <vector>

namespace orvexa {

class Sound {
 public:
  virtual ~Sound() = default;
  // Starts playing a .wav file (a host path, or a name in the working
  // folder) and returns at once.
  virtual void play(const std::string& file) = 0;
};

// For programs without a sound backend.
class Silence : public Sound {
 public:
  void play(const std::string&) override {}
};

// Tests: the files asked for, in order.
class RecordingSound : public Sound {
 public:
  std::vector<std::string> played;
  void play(const std::string& file) override { played.push_back(file); }
};

}  // namespace orvexa
