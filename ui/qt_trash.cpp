#include "ui/qt_trash.h"

#include <QFile>

namespace orvexa::ui {

Status move_to_trash(const Files& files, const std::string& station_path) {
  const QString host = QString::fromStdString(files.paths().host(station_path).string());
  QString in_trash;
  // Qt picks the trash of the path's file system ($topdir/.Trash-$uid) or
  // the home trash; a trash it cannot reach leaves the path where it is.
  if (QFile::moveToTrash(host, &in_trash)) return {};
  return Status::failure("the desktop's trash could not take " + station_path + "; nothing was deleted.");
}

}  // namespace orvexa::ui
