#pragma once
// orvexa-admin's commands over the installation's exposure log: the reject
// analysis (CSV, or a PDF drawn by the chart report's painter) and the
// exposure index targets a user's accepted images suggest.

#include <string>
#include <vector>

#include "platform/edition.h"
#include "platform/files.h"

namespace orvexa::admin {

// rejects --from YYYY-MM-DD --to YYYY-MM-DD [--log FILE] OUT.pdf|OUT.csv
// `args` starts with "rejects". Returns the exit status.
int rejects(const Files& files, Edition e, const std::vector<std::string>& args, int argc, char** argv);

// targets USER --learn [--min N] [--log FILE] [--write]
int targets(const Files& files, Edition e, const std::vector<std::string>& args);

}  // namespace orvexa::admin
