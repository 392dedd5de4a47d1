#include "remote/vxproc_recorder_driver.h"
