// The command file of the external streaming process. Filled in with the
// streamer work.
#pragma once

class vxproc_streamer_driver {
};
