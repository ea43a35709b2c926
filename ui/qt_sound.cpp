#include "ui/qt_sound.h"

#include <QAudioDevice>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

namespace orvexa {

namespace {

// Qt's audio backends report a missing sound server as plain warnings (not
// in a category a filter rule reaches): while the sound service asks for the
// outputs, such messages are dropped. Only the user-interface thread plays
// cues, and nothing else of the station writes to the log meanwhile.
class QuietMessages {
 public:
  QuietMessages() : previous_(qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {})) {}
  ~QuietMessages() { qInstallMessageHandler(previous_); }
  QuietMessages(const QuietMessages&) = delete;
  QuietMessages& operator=(const QuietMessages&) = delete;

 private:
  QtMessageHandler previous_;
};

}  // namespace

QtSound::QtSound() {
  // Qt Multimedia reports a missing device or file on standard error; a cue
  // that cannot be heard is no news to the operator.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.multimedia*=false"));
}

QtSound::~QtSound() = default;

void QtSound::play(const std::string& file) {
  const QuietMessages quiet;
  if (QMediaDevices::audioOutputs().isEmpty()) return;
  const QFileInfo info(QString::fromStdString(file));
  if (!info.isFile()) return;
  if (!effect_) effect_ = std::make_unique<QSoundEffect>();
  effect_->stop();
  effect_->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
  effect_->play();
}

}  // namespace orvexa
