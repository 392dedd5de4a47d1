// The request processor behind every remote client: values by parameter id,
// file transfers, names, memory files, software installation, recorder and
// menu commands.
//
// Only the start-up interface exists so far: initialise keeps its
// references and builds no parameter table yet.
#pragma once

struct memory_command_block;
class vxproc_multiviewer_driver;
class vxproc_recorder_driver;

class command_proc {
public:
    command_proc() = default;
    ~command_proc() = default;
    command_proc(const command_proc&) = delete;
    command_proc& operator=(const command_proc&) = delete;

    // The two multiviewers' name tables, the recorder and the memory command
    // block (the file catalogue); called once, after the FPGAs are loaded.
    void initialise(vxproc_multiviewer_driver& names_1, vxproc_multiviewer_driver& names_2,
                    vxproc_recorder_driver& recorder, memory_command_block& catalogue);

private:
    vxproc_multiviewer_driver* names_1_ = nullptr;
    vxproc_multiviewer_driver* names_2_ = nullptr;
    vxproc_recorder_driver* recorder_ = nullptr;
    memory_command_block* catalogue_ = nullptr;
};
