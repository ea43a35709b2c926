#pragma once
// Index orders ("tags") are the engine's own: a name and a key expression per
// tag, kept in a small text file beside the table ("tech.dbf" -> "tech.tags"),
// one tag a line as `name = expression`, '#' starting a comment line. The first
// tag is the one a data set selects on opening. Without that file the known
// tables get the orders the station relies on (default_tags).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvexa::engine {

struct TagDef {
  std::string name;
  std::string expression;
  bool operator==(const TagDef&) const = default;
};

// The tags of a known table alias (any case), empty for other tables.
std::vector<TagDef> default_tags(std::string_view alias);

// Reads a tag file; throws Error naming the file and line for a line it cannot read.
std::vector<TagDef> read_tag_file(const std::filesystem::path& file);
// Writes a tag file whole (temporary name, then renamed into place).
void write_tag_file(const std::filesystem::path& file, const std::vector<TagDef>& tags);

// The tag file that belongs to a table file.
std::filesystem::path tag_file_for(const std::filesystem::path& table_file);

}  // namespace orvexa::engine
