// The firmware's one handle on the board: the kernel driver "/dev/tarvos"
// (FPGA register requests, block transfers, the field wait), sysfs GPIO, the
// product switch, FPGA configuration, the serial ports and the I2C chips.
//
// One instance lives in the global top-level driver and is built during
// static initialisation; its constructor already exports and drives every
// board GPIO line and opens the I2C buses and the kernel-driver node.
//
// No lock of its own: callers serialise register requests with the fpga lock
// (board/vxproc_fpga_driver.h), which also guards the one shared block
// request buffer.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "board/i2c_driver.h"

// A configuration word as the FPGA takes it: file bytes b0 b1 b2 b3 go out
// as the value whose bytes, lowest first, are r(b1) r(b0) r(b3) r(b2), r
// reversing the bit order of a byte.
uint32_t fpga_config_word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);

class system_driver {
public:
    // Board GPIO lines with a fixed use.
    static constexpr int gpio_fpga_reset = 176;     // both FPGAs, active low
    static constexpr int gpio_network_reset = 174;  // button, active low
    static constexpr int gpio_contact_out = 4;
    static constexpr int gpio_setting_out = 19;  // follows the system setting gpio19_setting

    // The lines the constructor exports, with their directions.
    struct gpio_line {
        int number;
        bool output;
    };
    static constexpr int gpio_line_count = 36;
    static const gpio_line gpio_info[gpio_line_count];

    // Most words one block request carries.
    static constexpr int block_words = 2048;
    // Configuration tables have entries for four FPGAs.
    static constexpr int max_fpgas = 4;

    system_driver();
    ~system_driver();
    system_driver(const system_driver&) = delete;
    system_driver& operator=(const system_driver&) = delete;

    // --- kernel-driver register requests -------------------------------
    // A failed request prints its message and ends the process (status 255).
    void write_fpga(uint32_t address, uint32_t data, bool access32);
    // For each of count pairs (register address, value): the address write,
    // then the data write, to FPGA fpga_index; the same requests as
    // write_fpga twice a pair, the trace checked once.
    void write_fpga_pairs(int fpga_index, const uint32_t* pairs, int count, bool access32);
    void read_fpga(uint32_t address, uint32_t* value, bool access32);
    // Chunks of at most block_words words, all to (fpga_index << 20); the
    // FPGA's own address register advances. A count of 0 or less sends
    // nothing.
    void write_fpga_block(int fpga_index, const uint32_t* words, int count);
    void read_fpga_block(int fpga_index, uint32_t* words, int count);
    // Blocks until the next video field; nobody looks at the result.
    int wait_field_interrupt();
    void set_trace(bool on);

    // --- sysfs GPIO ------------------------------------------------------
    // 0 on success or the failing call's negative result.
    int export_gpio(int gpio);
    int set_gpio_direction(int gpio, bool output);
    int set_gpio(int gpio, int level);
    // 0 or 1; a value file that cannot be opened reads 1 (the released level
    // of the active-low inputs).
    int get_gpio(int gpio);

    // The 3-bit product switch SW6 and the 3-bit board id.
    int get_product_switch();
    int get_board_id();
    void set_gpi_out(int level);
    void set_gpio_19(int level);
    // Board hardware version: always 0.
    int get_version();

    // --- FPGA configuration -----------------------------------------------
    // Reset line low for ms, then high for ms.
    void reset_fpgas(int ms);
    // Up to ten programming attempts from the bitstream file; true when the
    // FPGA reports INIT and DONE. A file that is no bitstream (no regular
    // file, too large, no sync byte) is refused at once, without attempts,
    // and stream_refused() says so from then on.
    [[nodiscard]] bool load_fpga(const char* file_name, int fpga_index, int mode);
    bool stream_refused() const { return stream_refused_; }
    // One programming pass from an open file; returns get_fpga_status.
    [[nodiscard]] int program_fpga(FILE* file, int fpga_index, int mode);
    // INIT | DONE << 1; 3 = configured.
    int get_fpga_status(int fpga_index);

    // --- serial ports (ids 601 to 603 = "/dev/ttymxc0" to "/dev/ttymxc2") --
    [[nodiscard]] bool open_serial_port(int port_id, int speed);
    void close_serial_port(int port_id);
    [[nodiscard]] bool write_serial_byte(int port_id, uint8_t byte);
    // Returns at once, false, when no byte is waiting.
    [[nodiscard]] bool read_serial_byte(int port_id, uint8_t* byte);
    void flush_serial_input(int port_id);
    bool serial_break_detected(int port_id);

    // --- I2C chips -------------------------------------------------------
    // Writes: true when the chip took the byte (i2c_driver's result). A
    // failed read gives 0.
    [[nodiscard]] bool hdmi_rx_write(int n, int reg, int value);
    int hdmi_rx_read(int n, int reg);
    [[nodiscard]] bool hdmi_rx_map_write(int n, int map, int reg, int value);
    int hdmi_rx_map_read(int n, int map, int reg);
    [[nodiscard]] bool hdmi_tx_write(int n, int reg, int value);
    int hdmi_tx_read(int n, int reg);
    [[nodiscard]] bool audio_codec_write(int reg, int value);
    [[nodiscard]] bool audio_dsp_write(int reg, int value);
    int audio_dsp_read(int reg);
    // si5344 clock generator: 16-bit registers behind a cached page register.
    [[nodiscard]] bool si5344_write_reg(int reg, int value);
    int si5344_read_reg(int reg);
    void si5344_set_config(int type);

    // The bus descriptors; the HDMI configuration layer transfers through
    // them directly.
    i2c_driver i2c;

private:
    // The level of a GPIO input; if_missing when its value file cannot be
    // opened.
    int read_gpio_level(int gpio, int if_missing);

    std::atomic<bool> trace_{false};  // set from any thread, read by every write
    int fd_ = -1;
    int si5344_page_ = -1;         // -1: the next access writes the page register
    bool stream_refused_ = false;  // start-up only, on the main thread
};
