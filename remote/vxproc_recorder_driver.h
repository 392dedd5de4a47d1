// Recorder (VTR) control over the serial line, Sony 9-pin protocol.
//
// Not built yet: the object exists so that the top-level driver and the
// command processor can hold and name it.
#pragma once

class vxproc_recorder_driver {
public:
    vxproc_recorder_driver() = default;
    ~vxproc_recorder_driver() = default;
    vxproc_recorder_driver(const vxproc_recorder_driver&) = delete;
    vxproc_recorder_driver& operator=(const vxproc_recorder_driver&) = delete;
};
