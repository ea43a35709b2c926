#include "ui/qt_sound.h"

#include <QAudioDevice>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

namespace orvexa {

QtSound::QtSound() {
  // Qt Multimedia reports a missing device or file on standard error; a cue
  // that cannot be heard is no news to the operator.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.multimedia*=false"));
}

QtSound::~QtSound() = default;

void QtSound::play(const std::string& file) {
  if (QMediaDevices::audioOutputs().isEmpty()) return;
  const QFileInfo info(QString::fromStdString(file));
  if (!info.isFile()) return;
  if (!effect_) effect_ = std::make_unique<QSoundEffect>();
  effect_->stop();
  effect_->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
  effect_->play();
}

}  // namespace orvexa
