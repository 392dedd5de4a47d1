// Power cuts: the unit killed with SIGKILL in the middle of a memory save,
// a still upload (build/vxpanel upload) and a signed software install over
// the command link, then started again in the same root. Every file the
// work touched must be the old one or the new one, byte for byte, and the
// unit must boot and answer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "panel/panel_client.h"
#include "system/helpers/software_versions.h"
#include "system/vxsim_unit.h"

namespace {

using namespace std::chrono_literals;
using vxtest::fs::path;
using vxtest::send_and_install;
using vxtest::version_files;
using vxtest::vxsim_unit;
namespace fs = vxtest::fs;

constexpr uint32_t id(uint32_t group, uint32_t field) { return (group << 16) | field; }

const uint32_t mem_number = id(8, 0), mem_command = id(8, 1);
const uint32_t me1_word = id(2, 0);
constexpr uint32_t cmd_save = 2;
constexpr uint32_t type_still = 1;

const std::string memory_file = "/home/tarvos2/user_data/mems/vx005.mem";
const std::string still_file = "/home/tarvos2/user_data/stills/still012.pic";
const std::string software = "/home/tarvos2/software";

std::string slurp(const path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void save(const path& p, const std::string& b)
{
    std::ofstream o(p, std::ios::binary | std::ios::trunc);
    o.write(b.data(), static_cast<std::streamsize>(b.size()));
}

uint32_t word_of(const std::string& bytes, std::size_t k)
{
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + 4 * k, 4);
    return v;
}

// The value a whole memory file holds for an id.
std::optional<uint32_t> memory_value(const std::string& bytes, uint32_t wanted)
{
    if (bytes.size() < 20 || (bytes.size() - 20) % 8 != 0 || word_of(bytes, 0) != 3)
        return std::nullopt;
    for (std::size_t k = 5; k + 1 < bytes.size() / 4; k += 2)
        if (word_of(bytes, k) == wanted)
            return word_of(bytes, k + 1);
    return std::nullopt;
}

// A raw 1080p still (header word 2), every pixel word `fill`.
std::string still_picture(uint32_t fill)
{
    std::vector<uint32_t> w(5 + 1280u * 1080u, fill);
    w[0] = 2;
    w[1] = w[2] = w[3] = w[4] = 0;
    std::string out(w.size() * 4, '\0');
    std::memcpy(out.data(), w.data(), out.size());
    return out;
}

class power_cut : public ::testing::Test {
protected:
    void SetUp() override
    {
        vxsim_unit::options opt;
        opt.files["/home/tarvos2/config/software_key.pem"] =
            slurp(path(VX_SOURCE_DIR) / "tools/keys/test_version_key.pub.pem");
        unit_ = std::make_unique<vxsim_unit>(opt);
        ASSERT_TRUE(unit_->start()) << unit_->error();
        ASSERT_NO_FATAL_FAILURE(booted());
        scratch_ = unit_->root() / "scratch";
        fs::create_directories(scratch_);
    }

    void booted()
    {
        ASSERT_TRUE(unit_->wait_for("Initialisation done ...", vxtest::boot_timeout)) << unit_->console_tail();
        ASSERT_TRUE(unit_->wait_for("PanelControlComms (8) starting", 60s)) << unit_->console_tail();
        link_.close();
        int port = 0;
        vxtest::eventually([&] { return (port = panel::request_slot(unit_->address())) > 0; });
        ASSERT_GT(port, 0);
        ASSERT_TRUE(link_.connect(unit_->address(), port + 1));
    }

    // Kills the unit after `delay`, lets the work end, starts it again.
    void cut_and_restart(std::chrono::microseconds delay, std::thread& work)
    {
        std::this_thread::sleep_for(delay);
        unit_->kill_now();
        work.join();
        ASSERT_TRUE(unit_->restart()) << unit_->error();
        ASSERT_NO_FATAL_FAILURE(booted());
    }

    // vxpanel upload of a still as a person would send it.
    bool vxpanel_upload(const path& file)
    {
        const std::string program = std::string(VX_TOOLS_DIR) + "/vxpanel";
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl(program.c_str(), program.c_str(), "--host", unit_->address().c_str(), "upload", "1", "12",
                  file.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    bool block_save(panel::command_link& link, uint32_t value)
    {
        return link.set_values({{me1_word, value}, {mem_number, 5}}) && link.set_values({{mem_command, cmd_save}});
    }

    // A version signed with the test key, its files as the unit must hold them.
    version_files make_version(uint32_t last)
    {
        std::mt19937 rng(last);
        std::string program(1500000, '\0');
        for (char& c : program)
            c = static_cast<char>(rng());
        const version_files v = vxtest::make_signed_version(
            scratch_, 1u << 24 | last, {{"vxproc", program}, {"language.txt", "texts of version " + std::to_string(last)}});
        EXPECT_FALSE(v.dir_name.empty()) << "sign_version failed";
        return v;
    }

    std::string current_target() const
    {
        std::error_code ec;
        return fs::read_symlink(unit_->host_path(software + "/current"), ec).filename().string();
    }

    std::unique_ptr<vxsim_unit> unit_;
    panel::command_link link_;
    path scratch_;
};

TEST_F(power_cut, every_file_is_old_or_new_after_a_cut_during_saves_uploads_and_installs)
{
    std::mt19937 rng(28);

    // The old files, each written once without a cut.
    uint32_t memory_marker = 1000;
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(block_save(link_, memory_marker));
    std::string old_memory;
    vxtest::eventually([&] {
        old_memory = slurp(unit_->host_path(memory_file));
        return memory_value(old_memory, me1_word) == memory_marker;
    });
    const auto save_time = std::chrono::steady_clock::now() - t0;
    ASSERT_EQ(memory_value(old_memory, me1_word), memory_marker);

    const std::string stills[2] = {still_picture(0x20080200u), still_picture(0x3ff003ffu)};
    save(scratch_ / "a.pic", stills[0]);
    save(scratch_ / "b.pic", stills[1]);
    t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(vxpanel_upload(scratch_ / "a.pic"));
    const auto upload_time = std::chrono::steady_clock::now() - t0;
    ASSERT_EQ(slurp(unit_->host_path(still_file)), stills[0]);
    int still_now = 0;

    const version_files versions[2] = {make_version(1), make_version(2)};
    t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(send_and_install(link_, versions[0]));
    const auto install_time = std::chrono::steady_clock::now() - t0;
    ASSERT_EQ(current_target(), versions[0].dir_name);
    int version_now = 0;

    std::printf("uncut: save %lld ms, upload %lld ms, install %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(save_time).count()),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(upload_time).count()),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(install_time).count()));
    // The cut of the n-th round of a kind falls at about (n + 1) / 2 of the
    // time the work took uncut, so that both outcomes come up.
    auto cut_time = [&](std::chrono::steady_clock::duration d, int round) {
        const double us = static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
        const double part = (round / 3 + 1) / 2.0 + static_cast<double>(rng() % 200) / 1000.0 - 0.1;
        return std::chrono::microseconds(static_cast<long>(us * part));
    };

    for (int round = 0; round < 9; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        switch (round % 3) {
        case 0: {  // a memory save
            const uint32_t next = 2000 + static_cast<uint32_t>(round);
            std::thread work([&] { block_save(link_, next); });
            ASSERT_NO_FATAL_FAILURE(cut_and_restart(cut_time(save_time, round), work));
            const std::string now = slurp(unit_->host_path(memory_file));
            if (now != old_memory)
                ASSERT_EQ(memory_value(now, me1_word), next) << "neither the old memory nor the new one";
            else
                EXPECT_EQ(memory_value(now, me1_word), memory_marker);
            std::printf("round %d: save cut, %s memory\n", round, now != old_memory ? "new" : "old");
            if (now != old_memory)
                memory_marker = next;
            old_memory = now;
            break;
        }
        case 1: {  // a still upload
            const int other = 1 - still_now;
            std::thread work([&] { vxpanel_upload(scratch_ / (other == 0 ? "a.pic" : "b.pic")); });
            ASSERT_NO_FATAL_FAILURE(cut_and_restart(cut_time(upload_time, round), work));
            const std::string now = slurp(unit_->host_path(still_file));
            ASSERT_TRUE(now == stills[0] || now == stills[1])
                << "a still of " << now.size() << " bytes that is neither upload";
            std::printf("round %d: upload cut, %s still\n", round, (now == stills[0] ? 0 : 1) == other ? "new" : "old");
            still_now = now == stills[0] ? 0 : 1;
            break;
        }
        default: {  // a software install: the other version, or once the one in use again
            const int other = round == 5 ? version_now : 1 - version_now;
            panel::command_link* link = &link_;
            std::thread work([&, link] { send_and_install(*link, versions[other]); });
            ASSERT_NO_FATAL_FAILURE(cut_and_restart(cut_time(install_time, round), work));
            const std::string target = current_target();
            ASSERT_TRUE(target == versions[0].dir_name || target == versions[1].dir_name)
                << "current names \"" << target << "\"";
            std::printf("round %d: install cut, %s version\n", round,
                        (target == versions[0].dir_name ? 0 : 1) == other ? "new" : "old");
            version_now = target == versions[0].dir_name ? 0 : 1;
            // What current names is whole, and each version directory there
            // is is its signed version exactly; nothing staged is left.
            for (const auto& [name, content] : versions[version_now].files)
                EXPECT_EQ(slurp(unit_->host_path(software + "/current/" + name)), content) << name;
            for (const version_files& v : versions) {
                const path dir = unit_->host_path(software + "/" + v.dir_name);
                if (!fs::exists(dir))
                    continue;
                std::map<std::string, std::string> want;
                for (const auto& [name, content] : v.files)
                    want[name] = (name == "vxproc" ? "493 " : "420 ") + content;
                EXPECT_TRUE(vxtest::tree_of(dir) == want) << v.dir_name << " is not the signed version";
            }
            for (const auto& e : fs::directory_iterator(unit_->host_path(software))) {
                EXPECT_NE(e.path().filename().string().rfind(".staging", 0), 0u) << e.path();
                EXPECT_NE(e.path().filename().string(), ".current.new") << "the link of a cut switch stays";
            }
            break;
        }
        }
        // Nothing half-written stays behind after the boot.
        for (const std::string& dir : std::vector<std::string>{"/home/tarvos2/user_data/stills", software + "/v1.0.0.1",
                                                             software + "/v1.0.0.2"}) {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(unit_->host_path(dir), ec))
                EXPECT_NE(e.path().filename().string().rfind(".upload", 0), 0u) << e.path();
        }
        // The restarted unit answers on its command link.
        std::vector<panel::pair> got;
        ASSERT_TRUE(link_.get_values({me1_word}, got)) << unit_->console_tail();
    }
}

}  // namespace
