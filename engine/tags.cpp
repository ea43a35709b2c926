#include "engine/tags.h"

#include <sstream>

#include "engine/dbf_format.h"
#include "engine/error.h"
#include "engine/file_io.h"
#include "platform/files.h"

namespace orvexa::engine {

std::vector<TagDef> default_tags(std::string_view alias) {
  const std::string a = to_upper(alias);
  // REGIONS keys on SPECIES as stored, so a seek on a species name as typed finds
  // its first region; the owner's name order is in capitals so case never splits it.
  if (a == "SPECIES") return {{"species", "SP_ORDER"}};
  if (a == "REGIONS") return {{"regions", "SPECIES + RE_ORDER"}};
  if (a == "TECH") return {{"tech", "SPECIES + REGION + TE_ORDER"}};
  if (a == "PATIENT") return {{"patient", "PATIENTID"}, {"pa_name", "upper(P_LNAME + P_FNAME)"}};
  if (a == "ANIMAL") return {{"animal", "ANIMALID"}, {"an_pat", "PATIENTID + ANIMALID"}};
  return {};
}

std::filesystem::path tag_file_for(const std::filesystem::path& table_file) {
  auto p = table_file;
  p.replace_extension(".tags");
  return p;
}

std::vector<TagDef> read_tag_file(const std::filesystem::path& file) {
  // Read as every small file of the installation is: a FIFO or a huge
  // file in the tag file's place is refused, never waited on or read whole.
  std::string why;
  const auto text = read_text_file(file, file.string(), &why);
  if (!text) throw Error(file.string() + ": cannot read the tag file: " + why);
  std::istringstream in(*text);
  std::vector<TagDef> tags;
  std::string line;
  int number = 0;
  auto trim = [](std::string s) {
    auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return std::string();
    auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
  };
  while (std::getline(in, line)) {
    ++number;
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    auto eq = t.find('=');
    TagDef tag;
    if (eq != std::string::npos) {
      tag.name = trim(t.substr(0, eq));
      tag.expression = trim(t.substr(eq + 1));
    }
    if (tag.name.empty() || tag.expression.empty() || tag.name.find_first_of(" \t") != std::string::npos)
      throw Error(file.string() + ": line " + std::to_string(number) + " is not \"name = key expression\"");
    for (const TagDef& seen : tags)
      if (same_name(seen.name, tag.name))
        throw Error(file.string() + ": line " + std::to_string(number) + " repeats the tag " + tag.name);
    tags.push_back(std::move(tag));
  }
  return tags;
}

void write_tag_file(const std::filesystem::path& file, const std::vector<TagDef>& tags) {
  std::ostringstream out;
  out << "# Orvexa table tags: one per line, name = key expression; the first is selected on opening.\n";
  for (const TagDef& t : tags) {
    if (t.name.empty() || t.name.find_first_of(" \t=\n#") != std::string::npos || t.expression.empty() ||
        t.expression.find('\n') != std::string::npos)
      throw Error(file.string() + ": \"" + t.name + "\" cannot be written as a tag");
    out << t.name << " = " << t.expression << '\n';
  }
  const std::string text = out.str();
  write_file_atomically(file, {text.data(), text.size()});
}

}  // namespace orvexa::engine
