// A command processor over a record of its own, with requests built as a
// panel sends them and the unit's files under this process's unit root.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board/vxproc_message_handler.h"
#include "remote/command_proc.h"
#include "remote/vxproc_recorder_driver.h"
#include "state/switcher_state.h"
#include "store/vxproc_streamer_driver.h"
#include "multiviewer/vxproc_multiviewer_driver.h"

namespace fs = std::filesystem;

// A request as a panel puts it on the wire: length, command, words, bytes.
struct request {
    std::vector<uint8_t> bytes;

    explicit request(uint32_t command)
    {
        // The 8 only holds the length's place: word() writes the true size over it, 4 after this
        // call and 8 after the next.
        word(8);
        word(command);
    }
    // Appends low byte first whatever the machine, then puts the new size into the length word, so
    // chained calls leave a consistent request.
    request& word(uint32_t w)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
        set_length(static_cast<uint32_t>(bytes.size()));
        return *this;
    }
    request& data(const std::string& s)
    {
        bytes.insert(bytes.end(), s.begin(), s.end());
        set_length(static_cast<uint32_t>(bytes.size()));
        return *this;
    }
    // For a request whose length word is to be wrong: call it last, since word() and data() write
    // the true size again.
    request& set_length(uint32_t n)
    {
        std::memcpy(bytes.data(), &n, 4);
        return *this;
    }
};

struct reply {
    std::vector<uint8_t> bytes;
    // Word k needs 4 * k + 4 bytes; a shorter reply gives 0 instead of a read past its end.
    uint32_t word(std::size_t k) const
    {
        uint32_t w = 0;
        if (4 * k + 4 <= bytes.size())
            std::memcpy(&w, bytes.data() + 4 * k, 4);
        return w;
    }
    uint32_t length() const { return word(0); }
    uint32_t status() const { return word(1); }
    // Unlike word(), leaves the range to the caller: offset + n must lie within bytes.
    std::string data(std::size_t offset, std::size_t n) const
    {
        return std::string(reinterpret_cast<const char*>(bytes.data()) + offset, n);
    }
};

class command_fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        vxproc_message_handler::initialise();
        state_ = std::make_unique<switcher_state>();
        std::memset(state_.get(), 0, sizeof(switcher_state));
        // The record must exist by now, since the processor is given its memory block.
        proc_.initialise(mv1_, mv2_, recorder_, state_->files.memory);
        proc_.set_streamer(&streamer_);
        for (const char* d : {"mems", "stills", "clips", "logos", "ani_logos", "multiv"})
            fs::create_directories(host("/home/tarvos2/user_data/") / d);
        fs::create_directories(host("/home/tarvos2/software"));
    }
    void TearDown() override
    {
        // With an error code remove_all reports a failure there instead of throwing out of the
        // teardown.
        std::error_code ec;
        fs::remove_all(host("/home/tarvos2"), ec);
    }

    // Where a firmware path lies on this machine.
    static fs::path host(const std::string& unit_path)
    {
        const char* root = std::getenv("VXSIM_ROOT");
        // Joined as strings: the path operator / would drop the root before a unit_path that
        // begins with a slash.
        return fs::path(root != nullptr ? root : ".").string() + unit_path;
    }
    static std::string read_host(const std::string& unit_path)
    {
        std::ifstream in(host(unit_path), std::ios::binary);
        std::ostringstream s;
        // A file that could not be opened adds nothing here, so it reads as an empty string.
        s << in.rdbuf();
        return s.str();
    }
    static void write_host(const std::string& unit_path, const std::string& content)
    {
        std::ofstream out(host(unit_path), std::ios::binary | std::ios::trunc);
        out << content;
    }

    // Runs a request on a link; the request lies in a buffer of exactly its
    // own size, so a read past it is caught under AddressSanitizer.
    reply send(command_link& link, const request& r, std::size_t reply_size = command_proc::link_buffer_size,
               std::size_t received = SIZE_MAX)
    {
        const std::size_t n = received < r.bytes.size() ? received : r.bytes.size();
        // At least one byte, so that a request cut to nothing still has an address to pass.
        std::unique_ptr<uint8_t[]> in(new uint8_t[n > 0 ? n : 1]);
        std::memcpy(in.get(), r.bytes.data(), n);
        reply out;
        // 0xEE marks what the processor did not write; zeros could pass for an answer.
        out.bytes.assign(reply_size, 0xEE);
        proc_.process_command(link, in.get(), n, out.bytes.data(), reply_size);
        return out;
    }
    reply send(const request& r) { return send(link_, r); }

public:
    reply send_for_test(command_link& link, const request& r) { return send(link, r); }

protected:
    // Declared before proc_ and so destroyed after it, as the processor was given a block of this
    // record.
    std::unique_ptr<switcher_state> state_;
    vxproc_multiviewer_driver mv1_, mv2_;
    vxproc_recorder_driver recorder_;
    vxproc_streamer_driver streamer_;
    command_proc proc_;
    command_link link_{true};
};
