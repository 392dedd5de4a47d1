/*
 * Captures one picture of a chosen source into a store buffer. take_message records a request
 * while none is running, and step then advances it one count per field: it takes the still store's
 * lock, sets the address, enables capture for four fields, then posts the reply and releases the
 * lock. A reply the mailbox refuses is posted again by later steps.
 */
#include "video_io/input_capture.h"

#include <cstdio>

#include "board/vxproc_fpga_driver.h"
#include "board/vxproc_message_handler.h"
#include "mix_effect/crosspoint_maps.h"
#include "state/switcher_state.h"
#include "store/vxproc_still_driver.h"
#include "video_io/video_io_registers.h"

namespace {

constexpr int programme_source = 22;
constexpr int capture_buffers = 3;  // still buffers 0 and 1, the grab buffer

}  // namespace

void input_capture::reset()
{
    select_ = false;
    parameter_ = 0;
    running_ = false;
    source_ = 0;
}

void input_capture::take_message(bool small_model)
{
    mailbox_message m{};
    if (take_message_if(msg_capture_select, &m)) {
        select_ = true;
        parameter_ = m.w1;
        return;
    }
    if (drop_message_if(msg_capture_off))
        return;
    // Picture and grab requests stay in the mailbox until the running capture ends; the two
    // messages above are taken even during one.
    if (running_)
        return;
    if (take_message_if(msg_capture_picture, &m)) {
        if (m.w1 < 0 || m.w1 >= capture_buffers || m.w2 < 0 || m.w2 >= crosspoint::source_count) {
            std::printf("video_io_controller: capture refused, buffer %d, source %d\n", static_cast<int>(m.w1),
                        static_cast<int>(m.w2));
            return;
        }
        buffer_ = m.w1;
        source_ = m.w2;
        reply_ = m.w3;
    } else if (take_message_if(msg_grab_program, &m)) {
        if (m.w1 < 0 || m.w1 >= capture_buffers) {
            std::printf("video_io_controller: capture refused, buffer %d\n", static_cast<int>(m.w1));
            return;
        }
        buffer_ = m.w1;
        source_ = crosspoint::output_code(programme_source, small_model);
        reply_ = 0;
    } else {
        return;
    }
    running_ = true;
    count_ = 0;
}

void input_capture::step(inputs_section* inputs, uint32_t* reg1, int field)
{
    uint32_t& control = reg1[still_store_word(still_store_reg::output_control_a)];
    if (pending_reply_ != 0 && post_message(pending_reply_))
        pending_reply_ = 0;
    if (field < 2 || !running_) {
        count_ = 0;
        control &= ~video_io_reg::capture_enable_bit;
        return;
    }
    // On a failed lock the count stays 0, so the next field tries again and the field job never
    // waits.
    if (count_ == 0) {
        // A picture transfer holds the store: start on a later field.
        if (!vxproc_still_try_lock()) {
            control &= ~video_io_reg::capture_enable_bit;
            return;
        }
        locked_ = true;
    }
    const int n = ++count_;
    // The address is written in fields 1 to 3, before the enable bit goes on for fields 4 to 7.
    // Fields 8 to 10 run with it off before completion. Buffer 2 uses store 42.
    if (n <= 3)
        reg1[still_store_word(still_store_reg::capture_address)] = switcher_store_address(40 + buffer_);
    if (n >= 4 && n <= 7)
        control |= video_io_reg::capture_enable_bit;
    else
        control &= ~video_io_reg::capture_enable_bit;
    if (n < capture_fields)
        return;
    if (reply_ != 0 && !post_message(reply_))
        pending_reply_ = reply_;
    running_ = false;
    count_ = 0;
    // Only the two still buffers have a loaded flag; the grab buffer has none.
    if (buffer_ == 0 || buffer_ == 1)
        inputs->block.still[buffer_].loaded = 1;
    if (locked_) {
        locked_ = false;
        vxproc_still_unlock();
    }
}
