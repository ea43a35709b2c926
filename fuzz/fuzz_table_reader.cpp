// Any bytes as a table file: opening must either succeed and let every row be
// read, or fail with engine::Error. Crashes, hangs and sanitizer reports are bugs.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/data_set.h"
#include "engine/error.h"

namespace {

const std::filesystem::path& folder() {
  static const std::filesystem::path dir = [] {
    std::string tmpl = (std::filesystem::exists("/dev/shm") ? std::string("/dev/shm") : std::string("/tmp")) +
                       "/orvexa-fuzz-XXXXXX";
    std::filesystem::path p = ::mkdtemp(tmpl.data());
    std::atexit([] { std::filesystem::remove_all(folder()); });
    return p;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvexa::engine;
  {
    std::ofstream out(folder() / "tech.dbf", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  Database db(folder());
  DataSet ds(db, "TECH");  // a known alias: its built-in tags are tried too
  try {
    ds.open();
  } catch (const Error&) {
    return 0;
  }
  std::size_t seen = 0;
  for (ds.first(); !ds.eof(); ds.next()) {
    for (std::size_t i = 0; i < ds.fields().size(); ++i) (void)ds.field(i);
    if (++seen > ds.record_count()) std::abort();  // a cursor that never ends
  }
  ds.select_no_tag();
  ds.set_show_deleted(true);
  for (ds.last(); !ds.bof(); ds.prior())
    if (++seen > 4 * std::size_t{ds.record_count()} + 4) std::abort();
  if (!ds.tag_names().empty()) {
    ds.select_tag(0);
    ds.seek("DOG");
  }
  return 0;
}
