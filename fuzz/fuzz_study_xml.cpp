// A study description file from the viewer into the export window's list:
// the input's first six bytes are the owner ID, the rest the file. Whatever
// the file holds, each study shown becomes a picture name that is one file
// name and an argument that is one argument.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/processes.h"
#include "records/makecd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvexa;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string_view owner = in.substr(0, 6);
  for (const std::string& text : records::studies_in(in.substr(owner.size()), owner)) {
    const std::string name = records::jpeg_image_name(text, 1);
    if (name.find_first_of(":/\\\"") != std::string::npos) std::abort();
    const auto arg = records::jpeg_argument("c:\\store\\s1\\a.dcm", "C:\\ToBurn\\", name);
    if (!arg || split_command_line(*arg).size() != 1) std::abort();
  }
  return 0;
}
