#pragma once
// The two camera tools over the module host: camset (one action or one
// setting per run, chosen by its arguments, with the full menu tree behind
// them) and camctl (the camera's sensitivity by the index into its own list).

namespace orvexa::camtools {

int camset_main(int argc, char** argv);
int camctl_main(int argc, char** argv);

}  // namespace orvexa::camtools
