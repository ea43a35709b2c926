/*
 * Splits the station's argument into a source file, a target folder and a picture name, then
 * renders the DICOM image to a JPEG there. Parsing consults the disk, because only an existing
 * file settles which "__" is the separator. Writing picks a free name, lets DCMTK encode into an
 * OutputFile's temporary, and commits only after the stream has closed without error.
 */
#include "process/jpeg_export.h"

#include <sys/stat.h>
#include <unistd.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmimage/diregist.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmjpeg/dipijpeg.h>

#include <cstdio>
#include <stdexcept>

#include "platform/text.h"
#include "process/file_io.h"
#include "process/file_readers.h"

namespace orvexa::process {

namespace {

// Uses lstat, so a symbolic link does not count, in line with open_input, which would refuse it
// later.
bool is_regular(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

JpegJob parse_jpeg_argument(std::string arg, const Paths& paths) {
  // The station doubles every backslash; a single one is left as it is.
  std::string plain;
  for (std::size_t i = 0; i < arg.size(); ++i) {
    plain += arg[i];
    if (arg[i] == '\\' && i + 1 < arg.size() && arg[i + 1] == '\\') ++i;
  }
  JpegJob job;
  bool found = false;
  for (std::size_t at = plain.find("__"); at != std::string::npos; at = plain.find("__", at + 1)) {
    const std::string left = plain.substr(0, at);
    if (!iends_with(left, ".dcm")) continue;
    const std::string host = paths.host(left).string();
    if (!is_regular(host)) continue;
    job.source = host;
    const std::string right = plain.substr(at + 2);
    const std::size_t cut = right.find_last_of('\\');
    if (cut == std::string::npos) throw std::invalid_argument("no target folder after \"__\" in \"" + arg + "\"");
    job.name = right.substr(cut + 1);
    if (job.name.empty() || job.name == "." || job.name == ".." || job.name.find('/') != std::string::npos)
      throw std::invalid_argument("no usable picture name in \"" + arg + "\"");
    job.folder = paths.host(right.substr(0, cut + 1)).string();
    found = true;
    break;
  }
  if (!found) throw std::invalid_argument("no DICOM file (a name ending in .dcm, then \"__\") in \"" + arg + "\"");
  struct stat st {};
  // stat follows links here, so a folder reached through a symbolic link is accepted.
  if (::stat(job.folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw std::invalid_argument("the target folder " + job.folder + " does not exist");
  return job;
}

std::string write_jpeg(const JpegJob& job) {
  set_up_dcmtk();
  const Fd in = open_input(job.source);
  // Loads just the first frame. Partial access may leave pixel data in the file until needed, so
  // `in` must stay open.
  DicomImage image(fd_path(in).c_str(), CIF_UsePartialAccessToPixelData, 0, 1);
  if (image.getStatus() != EIS_Normal)
    throw ReadError(job.source + ": no image to show: " + DicomImage::getString(image.getStatus()));
  // The window the processing gave the image, else its full range of values.
  if (image.isMonochrome() && !(image.getWindowCount() > 0 && image.setWindow(0))) image.setMinMaxWindow();

  std::string target;
  for (int n = 1;; ++n) {
    target = job.folder + "/" + job.name + (n > 1 ? " (" + std::to_string(n) + ")" : "") + ".jpg";
    struct stat st {};
    // lstat makes even a dangling link count as taken. Any lstat failure ends the search; if the
    // folder is the trouble, creating the temporary reports it.
    if (::lstat(target.c_str(), &st) != 0) break;
    if (n == 1000) throw WriteError(job.folder + ": no free name for " + job.name + ".jpg");
  }
  OutputFile out(target);
  // fclose() closes the descriptor it was given, while commit() still needs one to sync, so the
  // stream gets a duplicate.
  const int fd = ::dup(out.fd());
  FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (!f) {
    if (fd >= 0) ::close(fd);
    out.fail("cannot write " + target);
  }
  DiJPEGPlugin jpeg;
  jpeg.setQuality(92);
  const int written = image.writePluginFormat(&jpeg, f, 0);
  // Closing flushes the stream's buffer, so it must precede the commit, and a full disk may show
  // up only here. It also runs after a failed encode, to release the stream.
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) out.fail("cannot write the picture " + target);
  out.commit();
  return target;
}

}  // namespace orvexa::process
