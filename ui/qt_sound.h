#pragma once
// Sound cues through Qt Multimedia. A machine without an audio output (a
// server, a station whose sound is switched off) plays nothing and prints
// nothing.

#include <memory>

#include "platform/sound.h"

class QSoundEffect;

namespace orvexa {

class QtSound : public Sound {
 public:
  QtSound();
  ~QtSound() override;
  QtSound(const QtSound&) = delete;
  QtSound& operator=(const QtSound&) = delete;

  void play(const std::string& file) override;

 private:
  std::unique_ptr<QSoundEffect> effect_;
};

}  // namespace orvexa
