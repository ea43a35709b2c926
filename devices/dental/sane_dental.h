#pragma once
// The dental sensor through SANE, in the place the station's scanner
// interface had: the library is loaded when the operator switches to the
// dental source and unloaded when they switch back, the first device is
// opened, and each image it acquires becomes "c:\orvd\import\dental.bmp",
// put in place whole (temporary name, then rename) for the import watcher.
//
// SANE front-ends have no source dialog of their own, so nothing modal waits
// on the sensor: acquisition runs on a worker thread while the station stays
// usable, and the operator sees where it stands in one status line. The next
// acquisition starts once the watcher has taken the last image, so a waiting
// file is never overwritten.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "devices/devices.h"
#include "devices/dental/bmp.h"
#include "platform/event_loop.h"
#include "platform/files.h"

namespace orvexa::devices {

class SaneDentalSource : public DentalSource {
 public:
  using StatusLine = std::function<void(const std::string&)>;

  // `library`: the SANE library to load (the system's by default).
  SaneDentalSource(const Files& files, EventLoop& loop, std::string library = "libsane.so.1");
  ~SaneDentalSource() override;
  SaneDentalSource(const SaneDentalSource&) = delete;
  SaneDentalSource& operator=(const SaneDentalSource&) = delete;

  void dental_source(bool on) override;
  // Where the operator reads what the sensor is doing; called on the loop's thread.
  void set_status(StatusLine status) { status_ = std::move(status); }
  // Called on the loop's thread too.
  void set_fault_handler(FaultHandler handler) override { fault_ = std::move(handler); }
  bool loaded() const { return lib_ != nullptr; }

 private:
  struct Api;
  void open();
  void release();
  void acquire_loop();
  // One image from the device; false when cancelled or failed (`error` set on failure).
  bool acquire(RasterImage& img, std::string& error);
  bool wait_until_taken();
  // Says `text` on the status line; a failure is told to the fault handler too.
  void report(std::string text, bool failure);
  void fail(std::string text) const {
    if (fault_) fault_(Status::failure(std::move(text), Fault::device));
  }

  const Files& files_;
  EventLoop& loop_;
  std::string library_;
  StatusLine status_;
  FaultHandler fault_;
  void* lib_ = nullptr;
  Api* api_ = nullptr;
  void* handle_ = nullptr;
  std::thread worker_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  // Posted calls may outlive this object; they check this first.
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace orvexa::devices
