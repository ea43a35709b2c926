// Opens one table the way the station does (first tag selected, positioned on
// the first row) and exits: bench/run_engine runs it as a fresh process, where
// the cost of reading the file into new memory shows, which a benchmark repeating
// the open in one process hides.
//
// usage: orvexa_open_table FOLDER ALIAS [--record-order]

#include <cstdio>
#include <cstring>

#include "engine/data_set.h"
#include "engine/error.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: orvexa_open_table FOLDER ALIAS [--record-order]\n");
    return 2;
  }
  try {
    orvexa::engine::Database db(argv[1]);
    orvexa::engine::DataSet table(db, argv[2]);
    table.open_first_tag = !(argc > 3 && std::strcmp(argv[3], "--record-order") == 0);
    table.open();
    return table.recno() == 0 ? 1 : 0;
  } catch (const orvexa::engine::Error& e) {
    std::fprintf(stderr, "orvexa_open_table: %s\n", e.what());
    return 1;
  }
}
