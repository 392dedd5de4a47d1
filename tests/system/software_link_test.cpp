// Software versions over the command links of a running unit: a transfer
// for a version that is installed changes none of its files, an install
// needs the signed manifest that came with the files, and a good signed
// version still installs and flips "current".
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "panel/panel_client.h"
#include "system/helpers/software_versions.h"
#include "system/vxsim_unit.h"
#include "system/helpers/console_waits.h"

namespace {

using namespace std::chrono_literals;
using vxtest::vxsim_unit;
namespace fs = std::filesystem;

constexpr uint32_t v1_2_3_4 = (1u << 24) + (2u << 16) + 34;
constexpr uint32_t v1_2_3_5 = (1u << 24) + (2u << 16) + 35;

class SoftwareLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        vxsim_unit::options opt;
        opt.files["/home/tarvos2/config/software_key.pem"] =
            vxtest::file_bytes(fs::path(VX_SOURCE_DIR) / "tools/keys/test_version_key.pub.pem");
        unit_ = std::make_unique<vxsim_unit>(opt);
        ASSERT_TRUE(unit_->start()) << unit_->error();
        ASSERT_TRUE(unit_->wait_for(console_wait::control_port_starting, vxtest::boot_timeout))
            << unit_->console_tail();
        scratch_ = unit_->root() / "scratch";
        fs::create_directories(scratch_);
        software_ = unit_->host_path("/home/tarvos2/software");
    }

    // A command link of a slot of its own.
    void connect(panel::command_link& link)
    {
        int port = 0;
        for (int i = 0; i < 100 && port <= 0; ++i) {
            port = panel::request_slot(unit_->address());
            if (port <= 0)
                std::this_thread::sleep_for(50ms);
        }
        ASSERT_GT(port, 0);
        ASSERT_TRUE(link.connect(unit_->address(), port + 1));
    }

    std::string current() const
    {
        std::error_code ec;
        return fs::read_symlink(software_ / "current", ec).filename().string();
    }

    // A console line starting with text, at or after line mark.
    bool seen_after(std::size_t mark, const std::string& text)
    {
        return unit_->wait_line([&](const std::string& l) { return l.rfind(text, 0) == 0; }, mark, 60s).has_value();
    }

    std::unique_ptr<vxsim_unit> unit_;
    fs::path scratch_, software_;
};

TEST_F(SoftwareLink, AnInstalledVersionChangesOnlyByAVerifiedInstall)
{
    const vxtest::version_files signed_v4 = vxtest::make_signed_version(
        scratch_, v1_2_3_4, {{"vxproc", std::string(40000, 'p') + "signed"}, {"language.txt", "texts"}});
    ASSERT_FALSE(signed_v4.dir_name.empty());
    panel::command_link first, second;
    ASSERT_NO_FATAL_FAILURE(connect(first));
    ASSERT_TRUE(vxtest::send_and_install(first, signed_v4)) << unit_->console_tail(20);
    ASSERT_EQ(current(), "v1.2.3.4");
    const std::string program = vxtest::file_bytes(scratch_ / "v1.2.3.4/vxproc");
    ASSERT_TRUE(vxtest::file_bytes(software_ / "current/vxproc") == program);
    const std::map<std::string, std::string> installed = vxtest::tree_of(software_);

    // A second link writes other bytes over the installed version's program
    // and adds a file; its replies say ok, yet nothing installed changes.
    ASSERT_NO_FATAL_FAILURE(connect(second));
    EXPECT_TRUE(vxtest::send_software_file(second, v1_2_3_4, "vxproc", "#!/bin/sh\necho replaced\n"));
    EXPECT_TRUE(vxtest::send_software_file(second, v1_2_3_4, "extra", "unlisted"));
    const std::map<std::string, std::string> now = vxtest::tree_of(software_);
    for (const auto& [name, entry] : installed)
        EXPECT_TRUE(now.count(name) == 1 && now.at(name) == entry) << name << " changed";
    EXPECT_TRUE(vxtest::file_bytes(software_ / "current/vxproc") == program) << "current/vxproc changed";
    EXPECT_EQ(fs::exists(software_ / "v1.2.3.4/extra"), false);

    // Its install, without a new signed manifest, is refused and leaves the
    // software root as it was: no staging directory either.
    auto mark = unit_->lines().size();
    EXPECT_FALSE(vxtest::install_version(second, v1_2_3_4));
    EXPECT_TRUE(seen_after(mark, console_line::software_install_refused.text("no manifest")))
        << unit_->console_tail(20);
    EXPECT_TRUE(vxtest::tree_of(software_) == installed);

    // The old signed manifest sent along with the other program does not
    // make it pass.
    EXPECT_TRUE(vxtest::send_software_file(second, v1_2_3_4, "vxproc", "#!/bin/sh\necho replaced\n"));
    for (std::size_t k = 1; k < signed_v4.files.size(); ++k)
        EXPECT_TRUE(vxtest::send_software_file(second, v1_2_3_4, signed_v4.files[k].first, signed_v4.files[k].second));
    mark = unit_->lines().size();
    EXPECT_FALSE(vxtest::install_version(second, v1_2_3_4));
    EXPECT_TRUE(seen_after(mark, console_line::software_install_refused.text("wrong size: vxproc")))
        << unit_->console_tail(20);
    EXPECT_TRUE(vxtest::tree_of(software_) == installed);

    // A good signed version installs over the second link and "current"
    // names it; the first stays whole beside it.
    const vxtest::version_files signed_v5 =
        vxtest::make_signed_version(scratch_, v1_2_3_5, {{"vxproc", "version 5"}, {"language.txt", "texts 5"}});
    ASSERT_FALSE(signed_v5.dir_name.empty());
    EXPECT_TRUE(vxtest::send_and_install(second, signed_v5)) << unit_->console_tail(20);
    EXPECT_EQ(current(), "v1.2.3.5");
    EXPECT_EQ(vxtest::file_bytes(software_ / "current/vxproc"), "version 5");
    const std::map<std::string, std::string> after = vxtest::tree_of(software_);
    for (const auto& [name, entry] : installed) {
        if (name.rfind("v1.2.3.4", 0) == 0) {
            EXPECT_TRUE(after.count(name) == 1 && after.at(name) == entry) << name;
        }
    }
    for (const auto& [name, entry] : after)
        EXPECT_EQ(name.rfind(".staging", 0), std::string::npos) << name;
}

}  // namespace
