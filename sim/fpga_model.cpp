// The two virtual FPGAs: register space, direct pages, frame store and the
// configuration port (model summary in sim/virtual_board.h).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/bitstream_format.h"
#include "sim/board.h"

namespace vxsim::detail {

bool video_status_index(unsigned fpga, uint32_t index);                                      // sim/video_signals.cpp
void switcher_word_written(Board& b, std::size_t word, uint32_t old_value, uint32_t value);  // sim/input_pictures.cpp

namespace {

// Keeps the latest history_depth values, oldest first.
void push_history(std::vector<uint32_t>& h, uint32_t v)
{
    if (h.size() >= history_depth)
        h.erase(h.begin());
    h.push_back(v);
}

// Decides only whether note_page reports a page; an unlisted page still gets memory and works as
// plain registers.
bool known_page(uint32_t p)
{
    switch (p) {
    case page_none:
    case page_cosine:
    case page_sqrt:
    case page_mv1_labels:
    case page_mv2_labels:
    case page_mv1_labels_high:
    case page_mv2_labels_high:
    case page_store_data:
    case page_store_address:
    case page_store_control:
    case page_meter_scale:
    case page_status:
    case page_control:
    case page_transceiver: return true;
    default: return false;
    }
}

}  // namespace

FpgaModel::FpgaModel(Board& board, unsigned index, std::size_t words)
    : board_(board), index_(index), regs_(words, 0),
      watched_word_(index == switcher_fpga ? switcher_capture_control_word : SIZE_MAX)
{
    // Word 0 (the switcher's standard) and the watched word have effects;
    // odd addresses, words beyond the register space, the page select and
    // the first direct register take the full path too.
    for (uint32_t a = 0; a < 0x10000u; ++a) {
        // Starts from the full path, so an address is marked plain only when it passes the tests
        // below. An even address below the direct registers stands for word address / 2: address 6
        // is word 3, while 7 is odd and keeps effect.
        uint8_t k = effect;
        if (a < reg_direct_base) {
            if (a > 0 && !(a & 1u) && (a >> 1) < regs_.size() && (a >> 1) != watched_word_)
                k = plain_word;
        } else if (a != reg_direct_base && a != reg_page_select) {
            k = plain_direct;
        }
        port_kind_[a] = k;
    }
}

// Adds to clear() what outlives a reconfiguration: the overrides, the temperature and the two
// histories.
void FpgaModel::power_on()
{
    clear();
    cfg_ = Cfg::idle;
    // PROG starts high, so set_prog(1) straight after power-on does nothing; a configuration needs
    // a low level first.
    prog_ = 1;
    cfg_words_ = 0;
    cfg_error_.clear();
    overrides_.clear();
    temperature_raw_ = default_temperature_raw;
    control_hist_.clear();
    transceiver_hist_.clear();
}

// Drops the design with its registers, frame store and version. It leaves cfg_ alone, so each
// caller sets the configuration state itself.
void FpgaModel::clear()
{
    design_reset();
    store_.clear();
    store_pair_hi_ = 0;
    init_ = done_ = 0;
    configured_ = false;
    version_ = variant_ = 0;
}

// Resets the registers, pages and store pointers but keeps the frame store's contents and the
// configured state.
void FpgaModel::design_reset()
{
    std::fill(regs_.begin(), regs_.end(), 0u);
    addr_ = 0;
    page_ = 0;
    control_ = 0;
    transceiver_ = 0;
    status_index_ = 0;
    standard_set_ = false;
    pages_.clear();
    // Both pointers lead into pages_, just emptied, and would dangle if kept.
    page_cache_ = nullptr;
    direct_memory_ = nullptr;
    store_unit_addr_ = 0;
    store_addr_phase_ = 0;
    store_wp_ = store_rp_ = 0;
    store_read_phase_ = 0;
}

// ---- ports ----------------------------------------------------------------

void FpgaModel::write_address_port_slow(uint32_t value, bool access32)
{
    if (access32) {  // configuration data port
        config_word(value);
        return;
    }
    if (value > 0xFFFFu)
        board_.note_unknown("fpga " + std::to_string(index_) + ": address port value above 16 bits");
    addr_ = value & 0xFFFFu;
    // Writing the address port restarts the low/high pairing, so the next write to the store
    // address page is taken as the low half.
    store_addr_phase_ = 0;
}

uint32_t FpgaModel::read_address_port()
{
    board_.note_unknown("fpga " + std::to_string(index_) + ": read of the address port");
    return addr_;
}

uint32_t FpgaModel::read_data_port(bool access32)
{
    // addr_ stays put here, unlike in read_block, but the read itself can have effects, such as
    // moving the store's read pointer.
    uint32_t v = read_register(addr_);
    return access32 ? v : (v & 0xFFFFu);
}

void FpgaModel::write_block(const uint32_t* words, uint32_t count)
{
    // Tested once for the whole block: if the stream completes inside it, config_word ignores the
    // words that are left.
    if (!configured_) {
        for (uint32_t i = 0; i < count; ++i)
            config_word(words[i]);
        return;
    }
    if (addr_ == reg_direct_base && page_ == page_store_data) {
        // Frame-store data, a whole block into the store's chunks at once:
        // the same words as one write_register each.
        constexpr uint64_t chunk = uint64_t(1) << chunk_bits;
        uint32_t done = 0;
        while (done < count) {
            const uint64_t a = store_wp_;
            const uint64_t in_chunk = a & (chunk - 1);
            // Copies up to the end of the current chunk. With 5 words left in it and 8 to write,
            // the first pass copies 5 and the second puts 3 at the start of the next chunk.
            const uint32_t n = uint32_t(std::min<uint64_t>(count - done, chunk - in_chunk));
            auto& c = store_[a >> chunk_bits];
            if (!c) {
                c.reset(new uint32_t[chunk]);
                // new leaves the words unset; they must read as 0, as words of a chunk that does
                // not exist do.
                std::memset(c.get(), 0, sizeof(uint32_t) * chunk);
            }
            std::memcpy(c.get() + in_chunk, words + done, sizeof(uint32_t) * n);
            store_wp_ += n;
            done += n;
        }
        return;
    }
    // Registers sit at even addresses, so the address goes up by 2 a word and wraps at 16 bits.
    for (uint32_t i = 0; i < count; ++i) {
        write_register(addr_, words[i]);
        if (addr_ < reg_direct_base)
            addr_ = (addr_ + 2) & 0xFFFFu;  // a direct register is a port: no advance
    }
}

void FpgaModel::read_block(uint32_t* words, uint32_t count)
{
    // At a direct register the address stays, so a block read on the store data page streams the
    // frame store: each read moves store_rp_ on.
    for (uint32_t i = 0; i < count; ++i) {
        words[i] = read_register(addr_);
        if (addr_ < reg_direct_base)
            addr_ = (addr_ + 2) & 0xFFFFu;
    }
}

void FpgaModel::write_register(uint32_t address, uint32_t value)
{
    // Must come before the direct range test, which would otherwise take the page select for an
    // ordinary direct register.
    if (address == reg_page_select) {
        page_ = value & 0xFFFFu;
        auto it = pages_.find(page_);
        // Selecting a page does not create its memory. The pointer stays null for a page not yet
        // written, and page_memory sets it at the first write.
        direct_memory_ = it == pages_.end() ? nullptr : it->second.data();
        note_page(page_);
        return;
    }
    if (address >= reg_direct_base) {
        write_direct(address - reg_direct_base, value);
        return;
    }
    // An odd address is reported but still written, to the word it falls in: 7 goes to word 3.
    std::size_t w = address >> 1;
    if (address & 1u)
        board_.note_unknown("fpga " + std::to_string(index_) + ": odd register address");
    if (w >= regs_.size()) {
        board_.note_unknown("fpga " + std::to_string(index_) + ": register word beyond the register space");
        return;
    }
    // The old value has to be taken before the store, because switcher_word_written is given both.
    const uint32_t old = regs_[w];
    regs_[w] = value;
    if (index_ == switcher_fpga) {
        if (w == 0)
            standard_set_ = true;
        switcher_word_written(board_, w, old, value);
    }
}

// Selects in the same order as write_register. Past the register space it reports the access and
// gives 0; an odd address is not reported here.
uint32_t FpgaModel::read_register(uint32_t address)
{
    if (address == reg_page_select)
        return page_;
    if (address >= reg_direct_base)
        return read_direct(address - reg_direct_base);
    std::size_t w = address >> 1;
    if (w >= regs_.size()) {
        board_.note_unknown("fpga " + std::to_string(index_) + ": read beyond the register space");
        return 0;
    }
    return regs_[w];
}

// Takes a word index, not a port address, and has the same effects as a register write on the
// switcher. An index out of range is ignored without a report.
void FpgaModel::set_word(std::size_t i, uint32_t v)
{
    if (i >= regs_.size())
        return;
    const uint32_t old = regs_[i];
    regs_[i] = v;
    if (index_ == switcher_fpga) {
        if (i == 0)
            standard_set_ = true;
        switcher_word_written(board_, i, old, v);
    }
}

// ---- direct pages ----------------------------------------------------------

void FpgaModel::note_page(uint32_t page)
{
    if (!known_page(page)) {
        char b[64];
        std::snprintf(b, sizeof b, "fpga %u: page 0x%04x", index_, page);
        board_.note_unknown(b);
    }
}

std::vector<uint32_t>& FpgaModel::page_memory(uint32_t page)
{
    // The label and meter pages take thousands of writes a field: keep the
    // last page's memory at hand (map elements do not move).
    if (page_cache_ && page == page_cache_page_)
        return *page_cache_;
    // Creates the page at its first use, zero filled and at its full size, so that pointers to its
    // data stay good until design_reset empties pages_.
    auto& m = pages_[page];
    if (m.empty()) {
        m.assign(direct_regs, 0u);
        // If the page is the selected one, write_register found no memory for it and left
        // direct_memory_ null.
        if (page == page_)
            direct_memory_ = m.data();
    }
    page_cache_ = &m;
    page_cache_page_ = page;
    return m;
}

// Looks at a direct register without side effects. The four values tested first are kept in
// members, not in pages_; for the status page this is the selected index, not the status read
// through it.
uint32_t FpgaModel::page_word(uint32_t page, uint32_t reg) const
{
    if (page == page_control && reg == 0)
        return control_;
    if (page == page_transceiver && reg == 0)
        return transceiver_;
    if (page == page_status && reg == 0)
        return status_index_;
    if (page == page_store_address && reg == 0)
        return store_unit_addr_;
    auto it = pages_.find(page);
    if (it == pages_.end() || reg >= it->second.size())
        return 0;
    return it->second[reg];
}

void FpgaModel::write_direct(uint32_t reg, uint32_t value)
{
    // Register 0 of these pages is a port with effects of its own. Everything else is plain
    // memory, where reg must be below direct_regs.
    if (reg == 0) {
        switch (page_) {
        case page_status:
            status_index_ = value;
            // Selecting the store data index again starts a new pair of reads from the first half.
            if (value == status_store_data)
                store_read_phase_ = 0;
            return;
        case page_control:
            control_ = value;
            push_history(control_hist_, value);
            return;
        case page_transceiver:
            transceiver_ = value;
            push_history(transceiver_hist_, value);
            return;
        case page_store_address:
            // The unit address comes in two 16-bit writes, low half first: 0x0010 then 0x0001
            // gives 0x00010010. The phase flips each time, so a third write is a low half again.
            if (store_addr_phase_ == 0) {
                store_unit_addr_ = (store_unit_addr_ & 0xFFFF0000u) | (value & 0xFFFFu);
            } else {
                store_unit_addr_ = (store_unit_addr_ & 0x0000FFFFu) | (value & 0xFFFFu) << 16;
            }
            store_addr_phase_ ^= 1;
            return;
        case page_store_control:
            // The address set before counts units of 256 words, so unit 2 puts the pointer at word
            // 512. The product is taken in 64 bits because a large unit address would overflow 32.
            if (value == 3) {
                store_wp_ = uint64_t(store_unit_addr_) * 256u;
            } else if (value == 4 || value == 5) {
                store_rp_ = uint64_t(store_unit_addr_) * 256u;
                store_read_phase_ = 0;
            }
            // Kept in memory as well, so the register reads back the last command.
            page_memory(page_)[0] = value;
            return;
        case page_store_data: store_put(store_wp_++, value); return;
        default: break;
        }
    }
    page_memory(page_)[reg] = value;
}

uint32_t FpgaModel::read_direct(uint32_t reg)
{
    if (reg == 0) {
        switch (page_) {
        case page_status: return status_value(status_index_);
        case page_control: return control_;
        case page_transceiver: return transceiver_;
        case page_store_address: return store_unit_addr_;
        case page_store_data: return store_get(store_rp_++);
        default: break;
        }
    }
    // Saves the map lookup when the selected page is the one page_memory used last.
    if (page_cache_ && page_ == page_cache_page_)
        return (*page_cache_)[reg];
    auto it = pages_.find(page_);
    // A page that has only been read gets no memory; its registers read 0.
    if (it == pages_.end())
        return 0;
    return it->second[reg];
}

// Gives a status value without moving the store pointers or reporting anything. An override comes
// before every computed value, and an index that neither the cases nor the audio answers reads 0.
uint32_t FpgaModel::status_peek(uint32_t index) const
{
    if (!overrides_.empty()) {
        auto o = overrides_.find(index);
        if (o != overrides_.end())
            return o->second;
    }
    switch (index) {
    case status_store_ready: return 1;
    case status_version: return version_;
    case status_frame: {
        // Bit 0 clear on the first field of each frame: fields 1, 3, 5 ... of
        // an interlaced standard, every field of a progressive one.
        uint64_t k = board_.clock.fields();
        return (board_.interlaced_locked() && k > 0 && k % 2 == 0) ? 1u : 0u;
    }
    case status_temperature_switcher:
        if (index_ == input_fpga)
            return 0;  // input FPGA: the reference period (none unless set)
        return temperature_raw_;
    case status_temperature_input: return temperature_raw_;
    default: {
        uint32_t v = 0;
        if (index_ == input_fpga && board_.audio.answers(index, &v))
            return v;
        return 0;
    }
    }
}

// The status read as the port sees it: it steps the store data pair and reports unknown indices,
// then leaves the value to status_peek. An overridden index skips both.
uint32_t FpgaModel::status_value(uint32_t index)
{
    if (overrides_.empty() || !overrides_.count(index)) {
        if (index == status_store_data) {
            // Two reads carry two 30-bit store words: r0 = w0 | w1 << 30, r1 = w1 >> 2.
            if (store_read_phase_ == 0) {
                // With w0 = 1 and w1 = 5 the first read gives 0x40000001, the low two bits of w1
                // on top, and the second gives 1. The reader gets w1 back as (1 << 2) | 1 = 5.
                uint32_t w0 = store_get(store_rp_) & 0x3FFFFFFFu;
                uint32_t w1 = store_get(store_rp_ + 1) & 0x3FFFFFFFu;
                store_pair_hi_ = w1 >> 2;
                store_read_phase_ = 1;
                return w0 | w1 << 30;
            }
            store_read_phase_ = 0;
            // The pointer moves only after the second read, so a pair begun again after one read
            // gives the same two words.
            store_rp_ += 2;
            return store_pair_hi_;
        }
        bool known = index == status_store_ready || index == status_version || index == status_frame ||
                     index == status_temperature_switcher || index == status_temperature_input ||
                     video_status_index(index_, index) ||
                     (index_ == input_fpga && board_.audio.answers(index, nullptr));
        if (!known) {
            char b[64];
            std::snprintf(b, sizeof b, "fpga %u: status index %u", index_, index);
            board_.note_unknown(b);
        }
    }
    return status_peek(index);
}

// ---- frame store ------------------------------------------------------------

uint32_t FpgaModel::store_get(uint64_t a) const
{
    // A chunk never written reads as zeros and is not allocated by the read.
    auto it = store_.find(a >> chunk_bits);
    if (it == store_.end())
        return 0;
    return it->second[a & ((1u << chunk_bits) - 1)];
}

void FpgaModel::store_put(uint64_t a, uint32_t v)
{
    // The high bits of the address pick the chunk and the low chunk_bits the word in it; a chunk
    // is allocated at its first write.
    auto& c = store_[a >> chunk_bits];
    if (!c) {
        c.reset(new uint32_t[1u << chunk_bits]);
        std::memset(c.get(), 0, sizeof(uint32_t) << chunk_bits);
    }
    c[a & ((1u << chunk_bits) - 1)] = v;
}

// ---- configuration -------------------------------------------------------------

void FpgaModel::set_prog(int level, bool mode0)
{
    // Acts on changes of PROG. Low wipes the design; the rise after it opens the port for a
    // stream, provided the mode pins are right.
    level = level ? 1 : 0;
    if (level == 0) {
        // A repeated low does nothing once the state is idle, but a low still wipes a design that
        // force_configured put in while PROG was low.
        if (prog_ != 0 || cfg_ != Cfg::idle) {
            clear();
            cfg_ = Cfg::idle;
            cfg_words_ = 0;
            cfg_error_.clear();
        }
    } else if (prog_ == 0) {
        if (mode0) {
            cfg_ = Cfg::sync;
        } else {
            // In the error state config_word drops what is sent, so the stream is ignored until
            // PROG goes low and high again with the right pins.
            cfg_ = Cfg::error;
            cfg_error_ = "configuration mode pins not in mode 0 (GPIO 0 low, GPIO 110 high)";
        }
    }
    prog_ = level;
}

void FpgaModel::config_fail(const std::string& why)
{
    // A stream that started well (its magic word taken) and then failed
    // leaves INIT high and DONE low, as a real FPGA's configuration error
    // does; one that never started leaves both low.
    const bool started = cfg_ != Cfg::sync && cfg_ != Cfg::idle;
    // Set only after started has been worked out from the state in which the stream failed.
    cfg_ = Cfg::error;
    cfg_error_ = why;
    init_ = started ? 1 : 0;
    done_ = 0;
}

// Takes a stream one word at a time: magic, id, length, payload, CRC, finish word. The CRC runs
// over the id, the length and the payload, not over the magic word.
void FpgaModel::config_word(uint32_t sent)
{
    namespace bs = vxsim::bitstream;
    // Words outside a running stream are dropped and not counted, so padding after the finish word
    // does no harm and an error stands until the next PROG pulse.
    if (cfg_ == Cfg::idle || cfg_ == Cfg::done || cfg_ == Cfg::error)
        return;
    ++cfg_words_;
    uint32_t w = bs::file_word(sent);
    switch (cfg_) {
    case Cfg::sync:
        if (w == bs::finish_word)
            return;  // padding before the stream
        if (w != bs::magic)
            return config_fail("no bitstream magic word");
        cfg_ = Cfg::id;
        return;
    case Cfg::id:
        cfg_id_ = w;
        cfg_crc_ = bs::crc32_word(0, w);
        if (bs::id_fpga(w) != index_) {
            return config_fail("stream is for FPGA " + std::to_string(bs::id_fpga(w)) + ", not FPGA " +
                               std::to_string(index_));
        }
        cfg_ = Cfg::length;
        return;
    case Cfg::length:
        cfg_crc_ = bs::crc32_word(cfg_crc_, w);
        if (w == 0 || w > bs::max_payload_words)
            return config_fail("bad payload length");
        cfg_len_ = w;
        cfg_got_ = 0;
        cfg_ = Cfg::payload;
        return;
    case Cfg::payload:
        cfg_crc_ = bs::crc32_word(cfg_crc_, w);
        // With a length of 3 the third payload word brings cfg_got_ to 3, and the next word is
        // taken as the CRC.
        if (++cfg_got_ == cfg_len_)
            cfg_ = Cfg::crc;
        return;
    case Cfg::crc:
        if (w != cfg_crc_)
            return config_fail("CRC-32 mismatch");
        cfg_ = Cfg::finish;
        return;
    // A matching CRC is not enough: the design counts as configured, and INIT and DONE go high,
    // only once a finish word follows.
    case Cfg::finish:
        if (w != bs::finish_word)
            return config_fail("data after the end of the stream");
        cfg_ = Cfg::done;
        configured_ = true;
        init_ = done_ = 1;
        version_ = bs::id_version(cfg_id_);
        variant_ = bs::id_variant(cfg_id_);
        return;
    default: return;
    }
}

// Sets the end state directly, without a stream. Configuring leaves the registers, the frame store
// and variant_ as they were; the other way wipes them through clear().
void FpgaModel::force_configured(bool configured, uint32_t version)
{
    if (configured) {
        configured_ = true;
        cfg_ = Cfg::done;
        init_ = done_ = 1;
        version_ = version;
        cfg_error_.clear();
    } else {
        clear();
        cfg_ = Cfg::idle;
    }
}

ConfigState FpgaModel::config_state() const
{
    // Indexed by the numeric value of cfg_, so the order must follow that of Cfg. The id and
    // length states both show as "header".
    static const char* const names[] = {"idle", "sync",   "header", "header", "payload",
                                        "crc",  "finish", "done",   "error"};
    ConfigState s;
    s.init = init_ != 0;
    s.done = done_ != 0;
    s.configured = configured_;
    s.version = version_;
    s.variant = variant_;
    s.words = cfg_words_;
    s.state = names[static_cast<int>(cfg_)];
    s.error = cfg_error_;
    return s;
}

}  // namespace vxsim::detail
