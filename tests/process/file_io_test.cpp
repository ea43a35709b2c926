// The tool's file handling at the library level: inputs taken only as the
// regular files they are, temporaries under the clean-up pattern, and a
// temporary that a fatal signal takes with it.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <future>

#include "fixtures.h"
#include "process/file_io.h"
#include "process/file_readers.h"
#include "process/pipeline.h"
#include "process/writers.h"

namespace op = orvexa::process;
using namespace orvexa::process::testing;

namespace {

// What `read` says about `path`, or "accepted". A reader that blocks on a
// FIFO is reported and then released by opening the FIFO's other end.
std::string refusal(const std::function<void(const std::string&)>& read, const std::string& path) {
  auto result = std::async(std::launch::async, [&]() -> std::string {
    try {
      read(path);
      return "accepted";
    } catch (const op::ReadError& e) {
      return e.what();
    }
  });
  if (result.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
    ADD_FAILURE() << "blocked on " << path;
    ::close(::open(path.c_str(), O_WRONLY));
  }
  return result.get();
}

}  // namespace

// Every reader refuses an entry that is a link (even to a good image outside
// the folder), a FIFO (without waiting for a writer) or a folder, and says which.
TEST(ProcessFiles, InputsAreTakenOnlyAsRegularFiles) {
  TempDir dir;
  std::filesystem::create_directories(dir.path / "outside");
  std::filesystem::create_directories(dir.path / "import");
  const op::Image img = random_image(6, 5, 3);
  write_file(dir / "outside/good.xyz", xyz_file(img));
  op::write_tiff(dir / "outside/good.tif", img, {}, nullptr);
  op::write_dicom(dir / "outside/good.dcm", img, {}, nullptr, {});
  struct Reader {
    const char* ext;
    std::function<void(const std::string&)> read;
  };
  const Reader readers[] = {
      {"xyz", [](const std::string& p) { op::read_image(nullptr, p, op::Kind::xyz, {}); }},
      {"tif", [](const std::string& p) { op::read_tiff(p); }},
      {"dcm", [](const std::string& p) { op::read_dicom(p); }},
      {"nef", [](const std::string& p) { op::read_camera_raw(p); }},
  };
  for (const auto& r : readers) {
    SCOPED_TRACE(r.ext);
    const std::string ext = r.ext, good = dir / ("outside/good." + (ext == "nef" ? std::string("tif") : ext));
    std::filesystem::create_symlink(good, dir / ("import/link." + ext));
    ASSERT_EQ(::mkfifo((dir / ("import/fifo." + ext)).c_str(), 0644), 0);
    std::filesystem::create_directories(dir / ("import/folder." + ext));
    EXPECT_NE(refusal(r.read, dir / ("import/link." + ext)).find("is a symbolic link"), std::string::npos);
    EXPECT_NE(refusal(r.read, dir / ("import/fifo." + ext)).find("is a FIFO"), std::string::npos);
    EXPECT_NE(refusal(r.read, dir / ("import/folder." + ext)).find("is a folder"), std::string::npos);
    if (ext != "nef") {
      EXPECT_EQ(refusal(r.read, good), "accepted");
    }
  }
}

// Temporaries carry the one pattern the start-up clean-up removes, and a
// result name near the file system's limit still gets a temporary.
TEST(ProcessFiles, TemporariesCarryTheCleanupPattern) {
  TempDir dir;
  const std::string pid = std::to_string(::getpid());
  EXPECT_EQ(op::temporary_name("/a/b/plate 1.tif"), "/a/b/.orvexa-plate 1.tif." + pid + ".part");
  EXPECT_EQ(op::temporary_name("r.tif"), ".orvexa-r.tif." + pid + ".part");

  const std::string longest = std::string(NAME_MAX - 4, 'x') + ".tif";
  const std::string tmp = op::temporary_name(dir / longest);
  const std::string file = tmp.substr(tmp.find_last_of('/') + 1);
  EXPECT_LE(file.size(), static_cast<std::size_t>(NAME_MAX));
  EXPECT_EQ(file.rfind(".orvexa-x", 0), 0u);
  EXPECT_TRUE(file.ends_with("." + pid + ".part"));
  const op::Image img = random_image(3, 3, 4);
  op::write_tiff(dir / longest, img, {}, nullptr);
  EXPECT_EQ(dir.files(), std::vector<std::string>{longest});
}

// A run ended by SIGTERM while it writes leaves no temporary, and still ends
// by that signal (the station sees a killed run, not a success).
TEST(ProcessFiles, AFatalSignalTakesTheTemporaryWithIt) {
  TempDir dir;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      op::remove_temporary_on_signals();
      op::OutputFile out(dir / "r.tif");
      out.write("half", 4);
      ::raise(SIGTERM);
    } catch (...) {
    }
    ::_exit(99);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(dir.files().empty());
}
