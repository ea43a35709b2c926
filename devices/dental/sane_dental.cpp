/*
 * Runs the first SANE device found as the dental sensor, with the library loaded at run time.
 * Switching on opens the device and starts a worker thread, which scans an image, writes it as a
 * bitmap into the import folder and waits until that file is gone before scanning again. Switching
 * off raises a stop flag, cancels the scan and joins the worker before the device and library are
 * let go. The worker never calls the status or fault handlers itself: its messages are posted to
 * the event loop.
 */
#include "devices/dental/sane_dental.h"

#include <dlfcn.h>
#include <sane/sane.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/texts.h"

namespace orvexa::devices {

namespace {

const std::string kDentalFile = std::string(texts::kImportDirSlash) + "dental.bmp";
constexpr const char* kNoLibrary = "Cannot Load TWAIN Library";
constexpr const char* kNoSource = "No TWAIN Source Available";
constexpr auto kTakenPoll = std::chrono::milliseconds(200);

// One frame as SANE delivers it, turned into 8-bit samples.
struct Frame {
  // The raw bytes keep the device's row length, so padding at the end of a row is still in them.
  SANE_Parameters p{};
  std::vector<std::uint8_t> raw;
};

// The caller must have passed the parameters through sample_size_ok and must ask for no more lines
// than the raw data holds in full; nothing is checked here. Stepping by bytes_per_line drops the
// row padding. A frame of a single colour counts as one sample per pixel, like gray.
std::vector<std::uint8_t> to_8bit(const Frame& f, int lines) {
  const int w = f.p.pixels_per_line;
  const int per_pixel = f.p.format == SANE_FRAME_RGB ? 3 : 1;
  const auto bpl = static_cast<std::size_t>(f.p.bytes_per_line);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(lines) * per_pixel);
  std::size_t o = 0;
  for (int y = 0; y < lines; ++y) {
    const std::uint8_t* row = f.raw.data() + bpl * static_cast<std::size_t>(y);
    for (int x = 0; x < w * per_pixel; ++x) {
      switch (f.p.depth) {
        case 1:  // a set bit is black
          // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
          out[o++] = (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
          break;
        case 16: {  // samples in this machine's byte order
          std::uint16_t v;
          std::memcpy(&v, row + 2 * x, 2);
          // Keeps the upper eight bits: 0xABCD becomes 0xAB.
          out[o++] = static_cast<std::uint8_t>(v >> 8);
          break;
        }
        default: out[o++] = row[x]; break;
      }
    }
  }
  return out;
}

// Makes sure a row is long enough for the samples it claims, which keeps to_8bit inside the data:
// 1000 colour pixels at depth 16 need 48000 bits, so at least 6000 bytes per line.
bool sample_size_ok(const SANE_Parameters& p) {
  if (p.pixels_per_line <= 0 || p.bytes_per_line <= 0 || p.pixels_per_line > 65535) return false;
  if (p.depth != 1 && p.depth != 8 && p.depth != 16) return false;
  const long long per_pixel = p.format == SANE_FRAME_RGB ? 3 : 1;
  return static_cast<long long>(p.bytes_per_line) * 8 >= p.pixels_per_line * per_pixel * p.depth;
}

}  // namespace

// The entry points are looked up by name, so the station can start where SANE is not installed.
// Taking the types from the header keeps each pointer in step with its declaration.
struct SaneDentalSource::Api {
  decltype(&sane_init) init = nullptr;
  decltype(&sane_exit) exit = nullptr;
  decltype(&sane_get_devices) get_devices = nullptr;
  decltype(&sane_open) open = nullptr;
  decltype(&sane_close) close = nullptr;
  decltype(&sane_start) start = nullptr;
  decltype(&sane_get_parameters) get_parameters = nullptr;
  decltype(&sane_read) read = nullptr;
  decltype(&sane_cancel) cancel = nullptr;
  decltype(&sane_strstatus) strstatus = nullptr;

  // Stops at the first name not found and leaves the later pointers null, so the table is usable
  // only when this returns true.
  bool bind(void* lib) {
    const auto sym = [lib](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name));
      return fn != nullptr;
    };
    return sym(init, "sane_init") && sym(exit, "sane_exit") && sym(get_devices, "sane_get_devices") &&
           sym(open, "sane_open") && sym(close, "sane_close") && sym(start, "sane_start") &&
           sym(get_parameters, "sane_get_parameters") && sym(read, "sane_read") && sym(cancel, "sane_cancel") &&
           sym(strstatus, "sane_strstatus");
  }
};

SaneDentalSource::SaneDentalSource(const Files& files, EventLoop& loop, std::string library)
    : files_(files), loop_(loop), library_(std::move(library)) {}

// Clearing the flag first turns messages still queued on the loop into no-ops and keeps release
// from posting another.
SaneDentalSource::~SaneDentalSource() {
  *alive_ = false;
  release();
}

void SaneDentalSource::dental_source(bool on) {
  if (on) open();
  else release();
}

// Does nothing while the library is loaded, which includes the time after a failed search for a
// device: a new attempt needs a switch off first.
void SaneDentalSource::open() {
  if (lib_) return;
  // SANE stays mapped after the switch back (its devices are closed and
  // sane_exit has run): backends keep static state a reload would not
  // expect, and a leak checker can then still name what a backend kept.
  lib_ = ::dlopen(library_.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  auto api = std::make_unique<Api>();
  if (!lib_ || !api->bind(lib_)) {
    if (lib_) ::dlclose(lib_);
    lib_ = nullptr;
    fail(kNoLibrary);
    return;
  }
  // From here the table belongs to the object, and release deletes it.
  api_ = api.release();
  SANE_Int version = 0;
  if (api_->init(&version, nullptr) != SANE_STATUS_GOOD) {
    release();
    fail(kNoLibrary);
    return;
  }
  const SANE_Device** list = nullptr;
  // The list ends with a null entry, so a null first entry means no device.
  if (api_->get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list || !list[0]) {
    // The library stays loaded until the operator switches back, as the
    // scanner interface's did.
    fail(kNoSource);
    return;
  }
  SANE_Handle h = nullptr;
  const SANE_Status st = api_->open(list[0]->name, &h);
  if (st != SANE_STATUS_GOOD) {
    fail(std::string("Dental sensor: ") + api_->strstatus(st));
    return;
  }
  handle_ = h;
  stop_ = false;
  // Posted before the worker exists, so it goes ahead of the worker's own messages.
  report("Dental sensor ready: waiting for an exposure", false);
  worker_ = std::thread([this] { acquire_loop(); });
}

// The order matters: the worker uses the handle and the function table, so it must have ended
// before either goes, and the device is closed before sane_exit.
void SaneDentalSource::release() {
  if (!lib_) return;
  {
    // Setting the flag under the lock keeps the worker from missing the wake-up between its test
    // and its wait.
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  // Cancelling is allowed from another thread: it ends a scan the worker
  // waits in, and a half image is then thrown away.
  if (handle_) api_->cancel(handle_);
  // A worker that ended by itself after a failure still has to be joined before another can be
  // started.
  if (worker_.joinable()) worker_.join();
  if (handle_) api_->close(handle_);
  handle_ = nullptr;
  if (api_ && api_->exit) api_->exit();
  delete api_;
  api_ = nullptr;
  ::dlclose(lib_);
  lib_ = nullptr;
  if (*alive_) report("", false);
}

// Nothing signals that the file was taken, so its presence is polled; a stop request cuts the wait
// short. A file left from an earlier session holds back the first scan too.
bool SaneDentalSource::wait_until_taken() {
  std::unique_lock lock(mu_);
  while (!stop_ && files_.exists(kDentalFile)) cv_.wait_for(lock, kTakenPoll);
  return !stop_;
}

void SaneDentalSource::acquire_loop() {
  while (wait_until_taken()) {
    RasterImage img;
    std::string error;
    if (!acquire(img, error)) {
      // A stop makes acquire return false without an error text, so switching off is not reported
      // as a failure.
      if (!stop_ && !error.empty()) report("Dental sensor: " + error, true);
      return;  // a failing sensor is not retried until the operator picks the region again
    }
    const std::string bmp = encode_bmp(img);
    if (bmp.empty()) {
      report("Dental sensor: the image has no size a bitmap can hold", true);
      return;
    }
    if (const Status st = files_.write_atomic(kDentalFile, bmp); !st) {
      report(st.text, true);
      return;
    }
    report("Dental image received; waiting for the next exposure", false);
  }
}

// Collects frames until the device marks one as the last, then turns them into one image: a single
// frame is gray or interleaved colour, several are separate colour planes.
bool SaneDentalSource::acquire(RasterImage& img, std::string& error) {
  std::vector<Frame> frames;
  for (;;) {
    SANE_Status st = api_->start(handle_);
    // Tested before the status, since a cancelled call may return an error that is only the effect
    // of switching off.
    if (stop_) return false;
    if (st != SANE_STATUS_GOOD) {
      error = api_->strstatus(st);
      return false;
    }
    if (frames.empty()) report("Dental sensor: receiving an image", false);
    Frame f;
    // Asked after the start, because SANE guarantees exact parameters only once a scan has begun.
    if (api_->get_parameters(handle_, &f.p) != SANE_STATUS_GOOD || !sample_size_ok(f.p)) {
      api_->cancel(handle_);
      error = "the sensor reports an image format that cannot be read";
      return false;
    }
    std::vector<SANE_Byte> buf(64 * 1024);
    for (;;) {
      SANE_Int n = 0;
      st = api_->read(handle_, buf.data(), static_cast<SANE_Int>(buf.size()), &n);
      if (stop_) return false;
      // Ends this frame only; last_frame tells whether the image is complete.
      if (st == SANE_STATUS_EOF) break;
      if (st != SANE_STATUS_GOOD) {
        api_->cancel(handle_);
        error = api_->strstatus(st);
        return false;
      }
      // A read may deliver less than the buffer holds; only the first n bytes count.
      f.raw.insert(f.raw.end(), buf.begin(), buf.begin() + n);
      if (f.raw.size() > (std::size_t{1} << 30)) {
        api_->cancel(handle_);
        error = "the image is larger than 1 GB";
        return false;
      }
    }
    const bool last = f.p.last_frame;
    frames.push_back(std::move(f));
    if (last) break;
    if (frames.size() >= 3) {
      api_->cancel(handle_);
      error = "the sensor sends more frames than an image has";
      return false;
    }
  }
  api_->cancel(handle_);  // ends the scan; the device stays open for the next
  const Frame& first = frames.front();
  const int w = first.p.pixels_per_line;
  // Counts complete rows from the data received, because SANE may report -1 lines when the height
  // is not known beforehand: 10050 bytes at 100 per line give 100 rows.
  int lines = static_cast<int>(first.raw.size() / static_cast<std::size_t>(first.p.bytes_per_line));
  if (first.p.lines >= 0 && first.p.lines < lines) lines = first.p.lines;
  for (const Frame& f : frames) {
    if (f.p.pixels_per_line != w) {
      error = "the frames of the image differ in size";
      return false;
    }
    // The shortest frame sets the height, so every plane has all its rows: 500, 500 and 498 give
    // 498.
    lines = std::min(lines, static_cast<int>(f.raw.size() / static_cast<std::size_t>(f.p.bytes_per_line)));
  }
  if (lines <= 0) {
    error = "the sensor sent no image";
    return false;
  }
  img.width = w;
  img.height = lines;
  if (frames.size() == 1) {
    img.channels = first.p.format == SANE_FRAME_RGB ? 3 : 1;
    img.pixels = to_8bit(first, lines);
    return true;
  }
  // Colour in three frames, one per channel.
  img.channels = 3;
  img.pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(lines) * 3, 0);
  for (const Frame& f : frames) {
    const int c = f.p.format == SANE_FRAME_RED ? 0 : f.p.format == SANE_FRAME_GREEN ? 1 : 2;
    const auto plane = to_8bit(f, lines);
    // Green sample 5 lands at index 16.
    for (std::size_t i = 0; i < plane.size(); ++i) img.pixels[3 * i + static_cast<std::size_t>(c)] = plane[i];
  }
  return true;
}

// The posted call holds its own share of the alive flag, so it can still test it after this object
// is gone.
void SaneDentalSource::report(std::string text, bool failure) {
  loop_.post([this, alive = alive_, text = std::move(text), failure] {
    if (!*alive) return;
    if (status_) status_(text);
    if (failure) fail(text);
  });
}

}  // namespace orvexa::devices
