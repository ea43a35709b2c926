/* Compiled as C so the module contract stays usable by C module writers. */
#include "camtools/module_abi.h"

int32_t orvexa_camtools_abi_check(cam_object* object);
int32_t orvexa_camtools_abi_check(cam_object* object) {
  cam_capability entry = {0};
  cam_enum list = {0};
  (void)entry;
  (void)list;
  return object && object->type == CAM_OBJ_MODULE ? CAM_OK : CAM_ERR_FAILED;
}
