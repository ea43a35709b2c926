/*
 * Turns camera raw and DICOM files into the 16-bit grayscale Image the rest of the tool works on,
 * and throws ReadError when a file cannot be used. Both readers open the path with open_input and
 * give the library the descriptor's own name, so the Fd has to stay alive while the library may
 * still read. Dimensions go through check_size before the result is allocated. For DCMTK,
 * set_up_dcmtk must run first: it clears a per-thread error text, the log appender fills it during
 * the calls that follow, and the messages thrown are built from it.
 */
#include "process/file_readers.h"

#include <libraw/libraw.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/oflog/oflog.h>
#include <dcmtk/oflog/spi/logevent.h>

#include <memory>
#include <mutex>

#include "process/file_io.h"

namespace orvexa::process {

Image read_camera_raw(const std::string& path) {
  auto raw = std::make_unique<LibRaw>();
  // Builds the error without throwing it, so each call site keeps a visible throw.
  const auto fail = [&](const char* what, int code) {
    return ReadError(std::string("camera raw: ") + what + ": " + libraw_strerror(code));
  };
  const Fd fd = open_input(path);
  int rc = raw->open_file(fd_path(fd).c_str());
  if (rc != LIBRAW_SUCCESS) throw fail("cannot open", rc);
  const auto& s = raw->imgdata.sizes;
  // The header's size is checked before unpack() allocates memory for the sensor data.
  check_size(s.width, s.height, "camera raw");
  if ((rc = raw->unpack()) != LIBRAW_SUCCESS) throw fail("cannot unpack", rc);
  auto& p = raw->imgdata.params;
  p.output_bps = 16;
  p.gamm[0] = 1;  // linear: the recipe and the viewer's window do the rest
  p.gamm[1] = 1;
  p.no_auto_bright = 1;
  p.use_camera_wb = 1;
  p.output_color = 1;  // sRGB primaries
  p.user_flip = 0;     // orientation comes from the recipe, not the camera
  if ((rc = raw->dcraw_process()) != LIBRAW_SUCCESS) throw fail("cannot develop", rc);
  libraw_processed_image_t* out = raw->dcraw_make_mem_image(&rc);
  if (!out) throw fail("cannot develop", rc);
  // The developed image is LibRaw's allocation and has to go back through dcraw_clear_mem; the
  // guard does that on the throws below as well.
  std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> guard(out, LibRaw::dcraw_clear_mem);
  if (out->type != LIBRAW_IMAGE_BITMAP || out->bits != 16 || (out->colors != 3 && out->colors != 1))
    throw ReadError("camera raw: unexpected developed image");
  // The developed picture carries its own dimensions, so they are checked again before they size
  // the result.
  check_size(out->width, out->height, "camera raw");
  Image img;
  img.width = out->width;
  img.height = out->height;
  img.pixels.resize(img.count());
  const auto* src = reinterpret_cast<const std::uint16_t*>(out->data);
  const std::size_t n = img.count();
  if (out->colors == 1) {
    std::copy_n(src, n, img.pixels.data());
  } else {
    // Adding 1 before dividing by 3 rounds to the nearest value: 10, 11, 11 gives 33 / 3 = 11, and
    // 10, 10, 11 gives 32 / 3 = 10. The sum is computed as int, so three samples of 65535 do not
    // overflow.
    for (std::size_t i = 0; i < n; ++i)
      img.pixels[i] = static_cast<std::uint16_t>((src[3 * i] + src[3 * i + 1] + src[3 * i + 2] + 1) / 3);
  }
  return img;
}

namespace {

// DCMTK reports what it finds wrong in a file through its own logger, which
// writes to standard error by default. Those lines would come before, and
// say more than, our one line about the failure; so its logger writes here,
// and the last error joins the message the caller prints.
thread_local std::string last_dcmtk_error;

// Each message at error level or above overwrites the one before it; warnings and lower levels are
// dropped.
class KeepLastError : public dcmtk::log4cplus::Appender {
 public:
  // destructorImpl() calls the virtual close(), so it has to run here, while the derived object
  // still exists.
  ~KeepLastError() override { destructorImpl(); }
  void close() override {}

 protected:
  void append(const dcmtk::log4cplus::spi::InternalLoggingEvent& e) override {
    if (e.getLogLevel() >= dcmtk::log4cplus::ERROR_LOG_LEVEL) last_dcmtk_error = e.getMessage().c_str();
  }
};

}  // namespace

// Registration and log routing happen once per process, but the clearing at the end happens on
// every call and for the calling thread. Without it, an error from an earlier file would be
// reported as the reason for a later failure.
void set_up_dcmtk() {
  static std::once_flag once;
  std::call_once(once, [] {
    DJDecoderRegistration::registerCodecs();
    DJLSDecoderRegistration::registerCodecs();
    DcmRLEDecoderRegistration::registerCodecs();
    OFLog::getLogger("dcmtk");  // lets DCMTK set up its defaults first, so they are not added after ours
    dcmtk::log4cplus::Logger root = dcmtk::log4cplus::Logger::getRoot();
    root.removeAllAppenders();
    root.addAppender(dcmtk::log4cplus::SharedAppenderPtr(new KeepLastError));
  });
  last_dcmtk_error.clear();
}

namespace {

// Prefers the logged error and falls back to the condition's general text when nothing was logged.
std::string dcmtk_reason(const OFCondition& c) {
  return last_dcmtk_error.empty() ? std::string(c.text()) : last_dcmtk_error;
}

}  // namespace

Image read_dicom(const std::string& path, Receptor* receptor) {
  set_up_dcmtk();
  const Fd fd = open_input(path);  // open until the pixels, which DCMTK may load late, are read
  DcmFileFormat file;
  OFCondition c = file.loadFile(fd_path(fd).c_str());
  if (c.bad()) throw ReadError("not a readable DICOM file: " + dcmtk_reason(c));
  DcmDataset* ds = file.getDataset();
  // Asks for the uncompressed form, which runs a registered decoder if the file is compressed;
  // canWriteXfer then confirms that the dataset really can be had in that form before any pixel is
  // touched.
  if (ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad() ||
      !ds->canWriteXfer(EXS_LittleEndianExplicit))
    throw ReadError("DICOM: the pixel data's compression cannot be decoded" +
                    (last_dcmtk_error.empty() ? std::string() : ": " + last_dcmtk_error));
  Uint16 rows = 0, cols = 0, bits = 0, spp = 1;
  ds->findAndGetUint16(DCM_Rows, rows);
  ds->findAndGetUint16(DCM_Columns, cols);
  ds->findAndGetUint16(DCM_BitsAllocated, bits);
  ds->findAndGetUint16(DCM_SamplesPerPixel, spp);
  OFString photometric;
  ds->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
  if (spp != 1 || (photometric != "MONOCHROME1" && photometric != "MONOCHROME2"))
    throw ReadError("DICOM: not a monochrome image (" + std::string(photometric.c_str()) + ")");
  check_size(cols, rows, "DICOM");
  if (bits != 8 && bits != 16) throw ReadError("DICOM: " + std::to_string(bits) + "-bit samples are not read");
  DcmElement* el = nullptr;
  if (ds->findAndGetElement(DCM_PixelData, el).bad() || !el) throw ReadError("DICOM: no pixel data");
  const std::size_t n = static_cast<std::size_t>(rows) * cols;
  Image img;
  img.width = cols;
  img.height = rows;
  img.pixels.resize(n);
  if (bits == 16) {
    Uint16* data = nullptr;
    // getLength() counts bytes, hence n * 2. Rows and Columns are only the header's claim, so the
    // copy waits for this check. The array belongs to the element, which is why it is copied out.
    if (el->getUint16Array(data).bad() || !data || el->getLength() < n * 2)
      throw ReadError("DICOM: pixel data shorter than " + std::to_string(cols) + " x " + std::to_string(rows));
    std::copy_n(data, n, img.pixels.data());
  } else {
    Uint8* data = nullptr;
    // Longer data is accepted: DICOM pads values to an even length, so a 3 x 3 image of 8-bit
    // samples occupies 10 bytes.
    if (el->getUint8Array(data).bad() || !data || el->getLength() < n)
      throw ReadError("DICOM: pixel data shorter than " + std::to_string(cols) + " x " + std::to_string(rows));
    for (std::size_t i = 0; i < n; ++i) img.pixels[i] = static_cast<std::uint16_t>(data[i] * 257);
  }
  if (receptor) {
    // Imager Pixel Spacing is tried first. Value 0 is the distance between rows and value 1
    // between columns; both must be in range before either is stored, so the receptor never gets
    // half a pair and keeps what it had when neither tag qualifies.
    for (const DcmTagKey& key : {DCM_ImagerPixelSpacing, DCM_PixelSpacing}) {
      Float64 row = 0, col = 0;
      if (ds->findAndGetFloat64(key, row, 0).good() && ds->findAndGetFloat64(key, col, 1).good() &&
          row >= kMinSpacingMm && row <= kMaxSpacingMm && col >= kMinSpacingMm && col <= kMaxSpacingMm) {
        receptor->row_mm = row;
        receptor->col_mm = col;
        break;
      }
    }
  }
  if (photometric == "MONOCHROME1") {
    Uint16 stored = bits;
    ds->findAndGetUint16(DCM_BitsStored, stored);
    // The inversion pivots on the highest storable value. With 12 bits stored, top is 4095: 0
    // becomes 4095, 4095 becomes 0, and a stray 5000 is clamped to 0 instead of wrapping round.
    // 8-bit samples were already scaled to 65535, and a stored count outside 1 to 16 also uses
    // 65535.
    const unsigned top = bits == 8 ? 65535u : (stored >= 1 && stored <= 16 ? (1u << stored) - 1 : 65535u);
    for (auto& v : img.pixels) v = static_cast<std::uint16_t>(v > top ? 0 : top - v);
  }
  return img;
}

}  // namespace orvexa::process
