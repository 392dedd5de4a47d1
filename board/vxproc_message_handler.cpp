/*
 * Passes fixed-size messages between threads through one locked ring, and carries pointers inside
 * them as 32-bit handles. A poster fills the slot at the write index; a taker gets the head only
 * if it names the id found there. File messages attach their pointers to the handle table before
 * they are posted, and the taker resolves the message to get the pointers back and free the slots.
 * Ring and table each have their own lock, and no function here holds both at once.
 */
#include "board/vxproc_message_handler.h"

#include <cstdio>
#include <mutex>

namespace {

// Static storage: the mailbox must work whichever thread first reaches it,
// and it lives until the process ends.
struct mailbox_state {
    std::mutex lock;
    mailbox_message ring[vxproc_message_handler::capacity] = {};
    int read_index = 0;
    int write_index = 0;
    // Tells a full ring from an empty one, since the two indices are equal in both cases.
    int count = 0;
};

mailbox_state& mailbox()
{
    static mailbox_state m;
    return m;
}

// A handle is generation << slot_bits | (slot + 1). Every attach moves the
// slot's generation on, so a stale copy of a handle names nothing rather than
// whatever took its slot since.
constexpr int slot_bits = 8;
static_assert(mailbox_handles::capacity < (1 << slot_bits), "slot number fits its bits");
constexpr uint32_t generation_limit = 1u << (31 - slot_bits);  // handles stay positive

struct handle_table {
    std::mutex lock;
    const void* slot[mailbox_handles::capacity] = {};
    uint32_t generation[mailbox_handles::capacity] = {};
    int used = 0;
};

handle_table& handles()
{
    static handle_table t;
    return t;
}

}  // namespace

void vxproc_message_handler::initialise()
{
    mailbox_state& m = mailbox();
    {
        std::lock_guard<std::mutex> g(m.lock);
        m.read_index = 0;
        m.write_index = 0;
        m.count = 0;
    }
    // Messages just discarded can no longer free the handles they carried, so the table is emptied
    // with them.
    mailbox_handles::clear();
}

int vxproc_message_handler::pending()
{
    mailbox_state& m = mailbox();
    std::lock_guard<std::mutex> g(m.lock);
    return m.count;
}

bool post_message(const mailbox_message& msg)
{
    mailbox_state& m = mailbox();
    {
        std::lock_guard<std::mutex> g(m.lock);
        if (m.count < vxproc_message_handler::capacity) {
            m.ring[m.write_index] = msg;
            // After slot 63 the index returns to 0.
            m.write_index = (m.write_index + 1) % vxproc_message_handler::capacity;
            ++m.count;
            return true;
        }
    }
    // Printed outside the lock: the console may block.
    std::printf("vxproc_message_handler: mailbox full, message %d dropped\n", static_cast<int>(msg.id));
    return false;
}

mailbox_message make_message(int32_t id, int32_t w1, int32_t w2, int32_t w3, int32_t w4)
{
    return mailbox_message{id, w1, w2, w3, w4};
}

bool post_message(int32_t id, int32_t w1, int32_t w2, int32_t w3, int32_t w4)
{
    return post_message(make_message(id, w1, w2, w3, w4));
}

bool take_message_if(int32_t id, mailbox_message* out)
{
    mailbox_state& m = mailbox();
    std::lock_guard<std::mutex> g(m.lock);
    // The id check and the removal share one hold of the lock, so two takers cannot both get the
    // same message.
    if (m.count <= 0 || m.ring[m.read_index].id != id)
        return false;
    if (out)
        *out = m.ring[m.read_index];
    m.read_index = (m.read_index + 1) % vxproc_message_handler::capacity;
    --m.count;
    return true;
}

bool drop_message_if(int32_t id)
{
    mailbox_message scratch;
    return take_message_if(id, &scratch);
}

namespace mailbox_handles {

int32_t attach(const void* p)
{
    if (!p)
        return 0;
    handle_table& t = handles();
    std::lock_guard<std::mutex> g(t.lock);
    for (int i = 0; i < capacity; ++i) {
        if (!t.slot[i]) {
            t.slot[i] = p;
            ++t.used;
            uint32_t& gen = t.generation[i];
            // The first use of a slot gives generation 1, and the count wraps back to 1 below the
            // limit. Slot 0 on its first use yields 1 << 8 | 1 = 257.
            gen = gen + 1 < generation_limit ? gen + 1 : 1;
            return static_cast<int32_t>(gen << slot_bits | static_cast<uint32_t>(i + 1));
        }
    }
    return 0;
}

const void* detach(int32_t handle)
{
    if (handle <= 0)
        return nullptr;
    const uint32_t h = static_cast<uint32_t>(handle);
    // The low eight bits are the slot number plus one: 257 gives number 1, so slot 0, and
    // generation 1.
    const uint32_t number = h & ((1u << slot_bits) - 1);
    if (number < 1 || number > static_cast<uint32_t>(capacity))
        return nullptr;
    const int i = static_cast<int>(number) - 1;
    handle_table& t = handles();
    std::lock_guard<std::mutex> g(t.lock);
    const void* p = t.slot[i];
    // A handle already detached, or whose slot was reused, stops here, so a second detach returns
    // null and leaves the count alone.
    if (!p || t.generation[i] != h >> slot_bits)
        return nullptr;
    t.slot[i] = nullptr;
    --t.used;
    return p;
}

int in_use()
{
    handle_table& t = handles();
    std::lock_guard<std::mutex> g(t.lock);
    return t.used;
}

void clear()
{
    handle_table& t = handles();
    std::lock_guard<std::mutex> g(t.lock);
    // Generations are kept, so a handle from before the clear does not match when its slot is
    // attached again.
    for (auto& s : t.slot)
        s = nullptr;
    t.used = 0;
}

}  // namespace mailbox_handles

bool post_file_close(FILE* file)
{
    // Attached before posting, because a taker may run as soon as the message is in the ring.
    int32_t f = mailbox_handles::attach(file);
    if (!f)
        return false;
    if (post_message(msg_file_close, f))
        return true;
    mailbox_handles::detach(f);
    return false;
}

bool post_memory_file_write(bool flush_to_storage, FILE* file, const void* image, int32_t first, int32_t count)
{
    int32_t f = mailbox_handles::attach(file);
    int32_t im = mailbox_handles::attach(image);
    if (f && im &&
        post_message(flush_to_storage ? msg_memory_file_write_sync : msg_memory_file_write, f, im, first, count))
        return true;
    // Either attach may have failed; detach ignores a 0, so both calls fit every way of getting
    // here.
    mailbox_handles::detach(f);
    mailbox_handles::detach(im);
    return false;
}

// Works once per message: the handles are freed here, so resolving the same message again yields
// null pointers.
memory_file_write resolve_file_message(const mailbox_message& msg)
{
    memory_file_write r{nullptr, nullptr, 0, 0};
    // The table holds const pointers; the file was handed over writable.
    r.file = static_cast<FILE*>(const_cast<void*>(mailbox_handles::detach(msg.w1)));
    if (msg.id == msg_memory_file_write || msg.id == msg_memory_file_write_sync) {
        r.image = mailbox_handles::detach(msg.w2);
        r.first = msg.w3;
        r.count = msg.w4;
    }
    return r;
}
