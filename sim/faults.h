// Faults on demand: a file call of the firmware fails with a chosen error, or
// the process ends at it as at a power cut, so a save or an import can be
// cut or failed at each of its steps.
//
// A fault is "CALL N ACTION [MATCH]": the Nth call of kind CALL (rename,
// link, unlink, fsync, create, or any of these file calls; or thread, a
// thread's scheduling set, whose path is the thread's name) whose path holds MATCH
// (anywhere; a rename's path is "FROM -> TO", an fsync's the file's host
// path) either fails with ACTION's errno (ENOSPC, EIO, EROFS, EACCES, EPERM)
// once, or, with ACTION "cut", ends the process by SIGKILL after printing
// "vxsim: power cut at CALL N: PATH", or, with ACTION "wait<ms>" (ms of up
// to 5 digits: at most 99999), is held up that long once (a slow flash: two writers overlap for sure). Counting
// starts when the fault is set.
// The console is a fault of its own, "console N baudB": from the Nth write
// of the console thread on, each write takes as long as B baud (8N1, B/10
// bytes a second) would, as a serial console drains; it stays until
// `fault clear` or the next console fault, which replace it at once, in
// the middle of a write too.
// Set from the control socket (`fault ...`) or, for start-up, from
// VXSIM_FAULT (faults separated by ";").
#pragma once

#include <string>
#include <vector>

namespace vxsim::detail {

enum class FaultCall { rename, link, unlink, fsync, create, thread };

// 0 to go on, or the errno the call fails with; does not return at a cut.
int fault_check(FaultCall call, const std::string& path);

// The console's pace for its next write: bytes a second, 0 for none.
// Async-signal-safe once the faults are loaded (the first console write).
unsigned long console_write_pace();
// The pace for the rest of the write in hand (the fault may have been
// cleared or replaced since it began), without counting a write.
unsigned long console_pace_now();

// `fault CALL N ACTION [MATCH]`, `fault` (the faults armed, "; " between
// them, "none"), `fault clear`.
std::string fault_command(const std::vector<std::string>& words);

}  // namespace vxsim::detail
