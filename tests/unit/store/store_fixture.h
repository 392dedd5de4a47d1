// A memory store on the in-process virtual board: its own state record,
// control tree and multiviewer name tables, its files under the test
// process's unit root. A "field" is one call of the memory command
// processor; the file command thread runs for real.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "board/vxproc_message_handler.h"
#include "platform/os.h"
#include "state/control_tree.h"
#include "state/parameter_map.h"
#include "state/switcher_state.h"
#include "store/memory_files.h"
#include "store/vxproc_file_command_driver.h"
#include "multiviewer/vxproc_multiviewer_driver.h"

namespace store_test {

inline const std::string mems = "/home/tarvos2/user_data/mems";

// The whole file, or nothing when it does not open.
inline std::vector<unsigned char> read_file(const std::string& path)
{
    std::vector<unsigned char> bytes;
    FILE* f = os::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return bytes;
    unsigned char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return bytes;
}

inline bool exists(const std::string& path)
{
    struct stat st;
    return os::stat(path.c_str(), &st) == 0;
}

inline void write_bytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    FILE* f = os::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

inline void put32(std::vector<unsigned char>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Type and header of a memory file as the unit writes them.
inline std::vector<unsigned char> vxmem_head(uint32_t type = 3, uint32_t h1 = 0x00010001, uint32_t h2 = 1)
{
    std::vector<unsigned char> out;
    put32(out, type);
    put32(out, 0x00C90008);
    put32(out, h1);
    put32(out, h2);
    put32(out, 0x01030013);
    return out;
}

inline uint32_t get32(const std::vector<unsigned char>& b, size_t at)
{
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

inline bool bit(const memory_command_block& b, int n)
{
    return (static_cast<uint32_t>(b.file_exists_bitmap[n / 32]) >> (n % 32)) & 1u;
}

// A state word's parameter id (the first entry naming it), 0 when none.
inline parameter_id id_of_word(std::size_t word)
{
    for (const parameter_entry& e : parameter_map::instance().entries())
        if (e.present() && static_cast<std::size_t>(e.word) == word)
            return e.id;
    return 0;
}

// Removes every file of the memory folder (a fresh unit's mems).
inline void clear_mems()
{
    std::vector<std::string> names;
    if (os::list_dir(mems.c_str(), names))
        for (const std::string& n : names)
            os::unlink((mems + "/" + n).c_str());
}

// The memory store and what it works on, for one test or one child process.
struct memory_unit {
    // Empties the mailbox and the memory folder, builds the state with its
    // defaults and starts the store with its thread.
    void start()
    {
        vxproc_message_handler::initialise();
        state = std::make_unique<switcher_state>();
        controls = std::make_unique<CTarvos_Control>(state.get());
        controls->restore_defaults();
        // Tests that want the auto-save turn it on.
        state->system.auto_save = 0;
        clear_mems();
        restart();
    }
    // A new store over the same state and files, as after a restart.
    void restart()
    {
        driver.reset();
        driver = std::make_unique<vxproc_file_command_driver>();
        driver->initialise(3, 0x01030013, controls.get(), &mv1, &mv2);
        driver->scan_user_data(&state->files);
    }
    void stop()
    {
        driver.reset();
        vxproc_message_handler::initialise();
    }

    memory_command_block& block() { return state->files.memory; }
    int field() { return driver->process_memory_command(&block(), state.get()); }

    // Fields until the block is idle and no write is queued, 1 ms apart;
    // false after about five seconds.
    bool settle()
    {
        for (int i = 0; i < 5000; ++i) {
            field();
            if (block().command == 0 && !driver->write_pending())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // A block command as a requester writes it, carried to its end.
    int32_t request(int32_t number, int32_t command)
    {
        block().number = number;
        block().command = command;
        EXPECT_TRUE(settle()) << "command " << command << " of " << number << " never ended";
        return block().result;
    }

    // A command on a block of its own, as start-up hands them.
    int32_t internal(int32_t number, int32_t command)
    {
        memory_command_block own{};
        own.number = number;
        own.command = command;
        driver->process_memory_command(&own, state.get());
        for (int i = 0; i < 5000 && driver->write_pending(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            driver->process_memory_command(&own, state.get());
        }
        return own.result;
    }

    std::unique_ptr<switcher_state> state;
    std::unique_ptr<CTarvos_Control> controls;
    vxproc_multiviewer_driver mv1, mv2;
    std::unique_ptr<vxproc_file_command_driver> driver;
};

class Store : public ::testing::Test, public memory_unit {
protected:
    void SetUp() override { start(); }
    void TearDown() override { stop(); }
};

}  // namespace store_test
