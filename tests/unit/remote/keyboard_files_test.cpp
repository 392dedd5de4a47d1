// The keyboard panel's files as the serial driver reads them: what is no
// regular file is refused at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "remote/vxproc_serial_driver.h"
#include "sim/virtual_board.h"

namespace {

// A pipe no one writes would block the open for good; an endless device
// would never end.
TEST(KeyboardFileBounds, NoRegularFileIsRefusedAtOnce)
{
    vxsim::ensure_started();
    const std::string id = std::to_string(::getpid());
    const std::string pipe = "/kbd_pipe_" + id;
    const std::string zero = "/kbd_zero_" + id;
    std::remove(vxsim::host_path(pipe).c_str());
    std::remove(vxsim::host_path(zero).c_str());
    ASSERT_EQ(::mkfifo(vxsim::host_path(pipe).c_str(), 0644), 0);
    ASSERT_EQ(::symlink("/dev/zero", vxsim::host_path(zero).c_str()), 0);
    for (const std::string& path : {pipe, zero}) {
        int v = 5;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(read_keyboard_version_override(path.c_str(), &v));
        EXPECT_EQ(read_keyboard_firmware_version(path.c_str()), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Keyboard file " + path + ": not a regular file"), std::string::npos) << out;
        EXPECT_EQ(v, 5);
    }
    std::remove(vxsim::host_path(pipe).c_str());
    std::remove(vxsim::host_path(zero).c_str());
}

}  // namespace
