#pragma once
// orvexa-admin's dump command: a table as CSV on standard output. It lives
// apart from the rest of the tool, which draws reports with Qt, so that the
// `orvexa-admin` program runs it without loading Qt at all: a dump of a big
// table should cost little more than reading the file.

#include <filesystem>

namespace orvexa::admin {

// Writes FILE (a host path to a .dbf) as CSV: a line of field names and
// DELETED, then every row in record order, values as the engine reads them,
// "*" in the last column of deleted rows. Returns the exit status; what went
// wrong is told on standard error, prefixed "orvexa-admin: ".
int dump_table(const std::filesystem::path& file);

}  // namespace orvexa::admin
