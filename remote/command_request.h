// What the command processor's request handlers share: the request as it
// arrived, the reply being written, and the file-transfer handlers, which
// live in command_transfer.cpp. Inside remote/ only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "remote/command_proc.h"

namespace command_request {

// The parts of a request the processor may read: its words and bytes up to
// the declared length, and never past what arrived.
class request_view {
public:
    request_view(const uint8_t* data, std::size_t received) : data_(data)
    {
        uint32_t declared = 0;
        if (received >= 4)
            std::memcpy(&declared, data, 4);
        // A request declaring fewer than 8 bytes has no arguments.
        declared_ = declared < 8 ? 8 : declared;
        avail_ = declared_ < received ? declared_ : received;
    }
    std::size_t declared() const { return declared_; }
    bool has(std::size_t offset, std::size_t n) const { return offset <= avail_ && n <= avail_ - offset; }
    // count items of `size` bytes from offset, counted without overflow.
    bool has_items(std::size_t offset, uint32_t count, std::size_t size) const
    {
        return offset <= avail_ && count <= (avail_ - offset) / size;
    }
    bool word(std::size_t k, uint32_t& out) const
    {
        if (!has(4 * k, 4))
            return false;
        std::memcpy(&out, data_ + 4 * k, 4);
        return true;
    }
    int32_t int_word(std::size_t k) const
    {
        uint32_t w = 0;
        word(k, w);
        return static_cast<int32_t>(w);
    }
    const uint8_t* at(std::size_t offset) const { return data_ + offset; }

private:
    const uint8_t* data_;
    std::size_t declared_;
    std::size_t avail_;
};

class reply_writer {
public:
    reply_writer(uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool fits(std::size_t n) const { return n <= size_; }
    void put(std::size_t k, uint32_t w) { std::memcpy(data_ + 4 * k, &w, 4); }
    uint8_t* at(std::size_t offset) { return data_ + offset; }
    void header(uint32_t length, uint32_t status)
    {
        if (size_ < 8)
            return;
        put(0, length);
        put(1, status);
    }
    void status(bool ok) { header(8, ok ? reply_ok : reply_failed); }

private:
    uint8_t* data_;
    std::size_t size_;
};

struct context {
    command_link& link;
    const request_view& req;
    reply_writer& out;
    std::size_t reply_size;
};

}  // namespace command_request

// The file-transfer requests: data, mini-picture, software and names files
// opened, read and written block by block and closed; name and memory files
// whole; the mini pictures themselves; a file changed from outside.
namespace command_transfer {

using command_request::context;

void open_data_file(context& c);
void open_mini_pic_file(context& c);
void close_data_file(context& c);
void read_data_block(context& c);
void write_data_block(context& c);
void file_changed(context& c);
void get_mini_pic(context& c);
void read_name_file(context& c);
void write_name_file(context& c);
void read_mem_file(context& c);
void write_mem_file(context& c);
void open_software_file(context& c);
void open_names_file(context& c);

}  // namespace command_transfer
