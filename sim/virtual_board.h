// The virtual board's inspection port for unit tests (C++ side of the control
// socket). Tests drive the board through os:: exactly as the firmware does and
// look at it, or nudge its inputs, through these calls. Every call builds the
// board on first use (as any os:: call does) and is thread-safe.
//
// Model summary (details in sim/README.md):
// - FPGA f (0 input, 1 switcher): register word i at register address 2i,
//   Reg0 957 words / Reg1 8,065 words. Address port (16-bit writes) sets the
//   address register; data port 0x10000 reads/writes the word it points at;
//   0xc000 selects a direct page; 0x8000 + r is direct register r of it.
//   Register requests are answered whether or not the FPGA is configured; a
//   block write is configuration data until the FPGA is configured, then it
//   writes from the address register, which advances by 2 per word. 32-bit
//   address-port writes are always configuration data (ignored once done).
// - Pages: 0x2000 status read-back (register 0: write an index, read its
//   value: 1 store ready (always 1), 2 store read data, 4 version, 6 frame
//   status, 9/10 die temperature raw; input FPGA index 9 is the reference
//   period, 0 unless set), 0x4000 control, 0x8000 transceiver reset, 0x40 /
//   0x80 / 0x20 frame-store address / control / data, any other page a plain
//   32K-word direct-register memory (0x08, 0x10 labels, 0x100 meter scale,
//   1 cosine, 2 square root, 0 and unknown pages; unknown ones are logged).
// - Frame store (per FPGA, sparse, 32-bit words): page 0x40 register 0 takes
//   the unit address A as two 16-bit data writes, low half then high half
//   (an address-port write restarts at the low half); page 0x80 register 0:
//   3 sets the write pointer to A x 256, 4 or 5 sets the read pointer to
//   A x 256; each page 0x20 register 0 write (single or block word) stores
//   one word at the write pointer and advances it; with status index 2
//   selected, reads of page 0x2000 register 0 return pairs r0 = w0 | w1 << 30,
//   r1 = w1 >> 2 of successive words from the read pointer.
// - Configuration: PROG low (GPIO 36 / 37) clears the FPGA (registers, pages,
//   INIT and DONE low); PROG high makes it take a stream in configuration
//   mode 0 (GPIO 0 low, GPIO 110 high). The stream is the virtual format of
//   sim/bitstream_format.h sent with the word transform of the FPGA loader. The
//   first 0xFFFFFFFF finishing word after a complete stream raises INIT and
//   DONE when its magic, FPGA and CRC-32 are right; any error leaves both low.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vxsim {

// ---- the board as a whole ------------------------------------------------

void ensure_started();                                 // builds the board now (as the first os:: call would)
std::string root();                                    // the unit root (VXSIM_ROOT made absolute)
std::string host_path(const std::string& board_path);  // where a board path lives on the host
void power_cycle();    // every model back to power-on; counts and logs cleared (field mode, SW6, stick stay)
int product_switch();  // the SW6 code the board presents (VXSIM_SW6)
void set_product_switch(int code);  // change the SW6 code (GPIO 20, 21, 93)

// ---- kernel driver and request log ---------------------------------------

enum class Request { write, read, write_block, read_block, field, cleanup };

struct RequestCounts {
    unsigned write = 0, read = 0, write_block = 0, read_block = 0, field = 0, cleanup = 0;
    unsigned rejected = 0;  // requests refused with -1 (bad FPGA, port, count or number)
};

struct RequestRecord {
    Request kind;
    uint32_t address;      // the request's address field ((fpga << 20) + port)
    uint32_t data;         // single access: value written or read; block: first word
    uint32_t access32;     // single access: as in the request
    uint32_t count;        // block: number of words; single: 1
    uint32_t address_reg;  // the FPGA's address register when the request began
    uint64_t time_ns;      // when it was made (steady-clock nanoseconds since the board was built),
                           // when stamp_requests is on; else 0
};

RequestCounts request_counts();            // per kind, since start or the last reset
void reset_request_counts();               // zero counts and clear the log
std::vector<RequestRecord> request_log();  // oldest first, at most the last 65,536 requests
void stamp_requests(bool on);  // time-stamp the requests from now on (off at start: it costs a clock read each)
std::string requests_text();   // the control socket's `requests` reply
void set_kernel_driver_present(bool present);  // false: open("/dev/tarvos") fails with ENOENT

// ---- FPGA models ---------------------------------------------------------

constexpr unsigned input_fpga = 0;
constexpr unsigned switcher_fpga = 1;

std::size_t fpga_word_count(unsigned fpga);                           // 957 or 8,065
uint32_t fpga_word(unsigned fpga, std::size_t word);                  // register word as the FPGA holds it
std::vector<uint32_t> fpga_words(unsigned fpga);                      // all register words
void set_fpga_word(unsigned fpga, std::size_t word, uint32_t value);  // poke a register word
uint32_t fpga_address_register(unsigned fpga);                        // current address register
uint32_t fpga_page(unsigned fpga);                                    // selected direct page
uint32_t fpga_control(unsigned fpga);                                 // page 0x4000 register 0
uint32_t fpga_transceiver_reset(unsigned fpga);                       // page 0x8000 register 0
std::vector<uint32_t> fpga_control_history(unsigned fpga);            // values written to it, oldest first (last 1,024)
std::vector<uint32_t> fpga_transceiver_history(unsigned fpga);        // the same for the transceiver reset
uint32_t fpga_page_word(unsigned fpga, uint32_t page, uint32_t reg);  // direct register of a memory page
uint32_t fpga_status_index(unsigned fpga);                            // index last written to page 0x2000
uint32_t fpga_status(unsigned fpga, uint32_t index);                  // what a read-back of index would answer now
void set_fpga_status(unsigned fpga, uint32_t index, uint32_t value);  // fix a read-back value
void clear_fpga_status(unsigned fpga, uint32_t index);                // back to the model's own value
void set_fpga_temperature_raw(unsigned fpga, uint32_t raw);           // die temperature word (default 0x9C40)
std::vector<std::string> unknown_accesses();  // "fpga F page 0x.. " / "status index N" / ..., each once

// Configuration state of one FPGA.
struct ConfigState {
    bool init = false, done = false;
    bool configured = false;  // DONE high: registers and blocks act as registers
    uint32_t version = 0;     // status index 4 (the stream's version word)
    uint32_t variant = 0;     // the stream's variant (0 "ic", 1 "b_ic")
    uint64_t words = 0;       // configuration words taken since the last PROG pulse
    std::string state;        // "idle", "sync", "header", "payload", "crc", "finish", "done", "error"
    std::string error;        // why the last stream failed ("" when none)
};
ConfigState fpga_config(unsigned fpga);
void set_fpga_configured(unsigned fpga, bool configured, uint32_t version = 0);  // skip programming in tests

// Frame store (word addresses; a unit of the firmware's store addresses is 256 words).
uint32_t store_word(unsigned fpga, uint64_t word_address);
std::vector<uint32_t> store_words(unsigned fpga, uint64_t word_address, std::size_t count);
void set_store_words(unsigned fpga, uint64_t word_address, const std::vector<uint32_t>& words);
uint64_t store_write_pointer(unsigned fpga);
uint64_t store_read_pointer(unsigned fpga);

// ---- GPIO ----------------------------------------------------------------

int gpio_level(int gpio);         // the level the firmware reads (inputs) or drives (outputs)
int gpio_output_level(int gpio);  // the last level the firmware wrote (0 if never)
bool gpio_exported(int gpio);
bool gpio_is_output(int gpio);         // direction as the firmware set it
void gpio_drive(int gpio, int level);  // drive an input from outside (`gpio N L`)
void gpio_press(int gpio);             // hold it low (`press N`)
void gpio_release(int gpio);           // drop the outside drive (`release N`): back to the board's own level
unsigned gpio_write_count(int gpio);   // value writes the firmware made (accepted or refused)
// Every level the firmware drove on an output (value writes and "out"/"low"/
// "high" directions), changed or not, time-stamped on the request log's clock.
struct GpioEvent {
    int gpio;
    int level;
    uint64_t time_ns;
};
std::vector<GpioEvent> gpio_log();  // oldest first, the last 16,384
// The lines the firmware asked "export" for, in order, refused ones
// included (the last 1,024). clear_gpio_log clears it too.
std::vector<int> gpio_export_log();
void clear_gpio_log();

// ---- I2C -----------------------------------------------------------------

struct I2cTransfer {
    int bus;
    uint16_t address;
    bool read;                  // read message (else write)
    std::vector<uint8_t> data;  // bytes written, or bytes read
    bool acked;                 // false: nobody at the address (ENXIO)
};

int i2c_reg(int bus, int address, unsigned reg);  // register of a chip (si5344: 16-bit register), -1 if absent
bool set_i2c_reg(int bus, int address, unsigned reg, uint8_t value);  // poke, bypassing chip rules
bool i2c_present(int bus, int address);                               // something answers at that address now
std::vector<I2cTransfer> i2c_log();  // messages so far, oldest first (the last 16,384 within 128 KiB of data)
void clear_i2c_log();
void set_i2c_bus_present(int bus, bool present);                // false: open("/dev/i2c-N") fails with ENOENT
void set_hdmi_tx_hotplug(int transmitter, bool connected);      // monitor on output 0..2 (default connected)
void set_hdmi_rx_locked(int receiver, bool locked);             // source on HDMI input 0..3 (default none)
void set_i2c_chip_present(int bus, int address, bool present);  // pull a chip off the bus (NACK)

// ---- audio ---------------------------------------------------------------

// Audio input n (1..12 the video inputs' audio, 13..17 the other meter
// channels) carries audio at dbfs (both sides), or none. An input with audio
// reports it (SDI: input FPGA status item 16 (n - 1) + 5 bits 0, 1, 4, 5;
// HDMI inputs 9..12: receiver main map 0x60 bit 1); its meter words (status
// items 32 (n - 1) + 8 and + 24, or 1000 and 1016 for 17) hold the peak
// +A / -A of a sine at that level in their low / high halves.
void set_input_audio(int n, float dbfs);
void clear_input_audio(int n);
std::string audio_text(int n);  // the `audio N` reply

// ---- serial --------------------------------------------------------------

struct SerialSettings {
    bool applied = false;     // tcsetattr was called on the port
    unsigned speed = 0;       // baud (19200 for the speed code B19200)
    unsigned speed_code = 0;  // the termios speed code (B19200 = 14)
    bool cs8 = false, parenb = false, parodd = false, cstopb = false, raw = false;
};
SerialSettings serial_settings(int port = 1);  // ttymxcN, as the firmware last applied them
std::string serial_text(int port = 1);         // the `serial` reply
std::string serial_peer_path(int port = 1);    // this process's peer end (a /dev/pts path)
unsigned serial_dropped(int port = 1);         // bytes the firmware wrote that no one took
int serial_open_flags(int port = 1);           // the flags of the firmware's last open (O_SYNC, ...)

// ---- network, file system, system ----------------------------------------

std::string hostname();      // as the firmware set it, "" before
std::string eth0_address();  // VXSIM_ETH0
std::string host_address();  // VXSIM_ADDR
struct Binding {
    std::string board_address, host_address;
    int port;
};
std::vector<Binding> bindings();                      // os::bind calls that were redirected
bool usb_present();                                   // a stick is in (VXSIM_USB set)
void set_usb_folder(const std::string& host_folder);  // plug a stick in (a host folder) or pull it ("")
bool usb_mounted();
std::string usb_mount_point();           // board path of the mount, "" when not mounted
std::string usb_mount_source();          // the device of the mount, "" when not mounted
unsigned long usb_mount_flags();         // the flags of the mount (MS_RDONLY, ...)
void set_usb_removable(bool removable);  // what the stick's /sys/block/sdX/removable says (default 1)
unsigned sync_count();                   // os::sync calls
unsigned fsync_count();                  // os::fsync calls
// A fault on demand, as the control socket's `fault` takes it ("rename 2 cut
// stills/", "fsync 1 ENOSPC", "clear"; sim/faults.h); its reply.
std::string fault(const std::string& words);
struct ThreadPolicy {
    std::string name;
    int policy;
    int priority;
};
std::vector<ThreadPolicy> thread_policies();  // in order of first use; a name set again is updated
std::string policy_text();                    // the `policy` reply

// ---- field clock ---------------------------------------------------------

enum class FieldMode { paced, stepped, none };
FieldMode field_mode();
void set_field_mode(FieldMode mode);
uint64_t fields();     // field interrupts delivered so far
void deliver_field();  // one field interrupt now, in any mode, without waiting
// `step N`: waits (up to timeout each) for a field request to be waiting, delivers a field,
// N times, then waits until a request is waiting again. False on a timeout.
bool step_fields(unsigned n, std::chrono::milliseconds timeout = std::chrono::seconds(30));
unsigned field_waiters();  // field requests blocked right now
double field_rate();       // fields per second of the standard in Reg1 word 0 (59.94 until set)
bool field_interlaced();   // the standard is interlaced (frame status alternates)

// ---- control socket ------------------------------------------------------

std::string
control_command(const std::string& line);  // run one command, return its reply line ("quit" ends the process)
std::string control_socket_path();         // the socket this process serves, "" when none
bool open_control_socket(const std::string& host_path);  // serve (also) at this path; false on failure

}  // namespace vxsim
