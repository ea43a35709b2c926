#pragma once
// A throw-away station root for tests: drive C: and friends under a fresh
// temporary folder, with helpers to lay files out by station path.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/paths.h"

namespace orvexa::test {

class TempRoot {
 public:
  TempRoot() {
    const char* base = std::getenv("ORVEXA_TEST_TMP");
    std::filesystem::path b = base && *base ? base : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(b);
    std::string tmpl = (b / "orvexa-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
    paths_ = std::make_unique<Paths>(dir_);
    files_ = std::make_unique<Files>(*paths_);
  }
  ~TempRoot() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  Paths& paths() { return *paths_; }
  Files& files() { return *files_; }

  // Writes a file at a station path, creating its folders.
  void put(const std::string& station_path, const std::string& content) {
    auto host = paths_->host(station_path);
    std::filesystem::create_directories(host.parent_path());
    FILE* f = std::fopen(host.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }
  std::string get(const std::string& station_path) {
    auto c = files_->read(station_path);
    return c ? *c : std::string("<missing>");
  }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<Paths> paths_;
  std::unique_ptr<Files> files_;
};

}  // namespace orvexa::test
