// The request processor behind every remote client: values by parameter id,
// file transfers, names, memory files, software installation, recorder,
// chroma keyer auto and menu commands.
//
// A request runs synchronously in the caller's thread. Each command link
// keeps its own transfer state (command_link), so links never end or mix
// each other's transfers; the parameter map and the record are shared by
// every instance.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "board/unit_paths.h"
#include "state/parameter_map.h"

struct files_section;
struct memory_command_block;
struct switcher_state;
class input_name_table;
class vxproc_recorder_driver;
class vxproc_streamer_driver;

enum VX_COMMAND : uint32_t {
    VX_COMMAND_GET_VALUES = 0,
    VX_COMMAND_SET_VALUES = 1,
    VX_COMMAND_OPEN_DATA_FILE = 2,
    VX_COMMAND_OPEN_MINI_PIC_FILE = 3,
    VX_COMMAND_CLOSE_DATA_FILE = 4,
    VX_COMMAND_READ_DATA_BLOCK = 5,
    VX_COMMAND_WRITE_DATA_BLOCK = 6,
    VX_COMMAND_FILE_CHANGED = 7,
    VX_COMMAND_GET_MINI_PIC = 8,
    VX_COMMAND_GET_NAME = 9,
    VX_COMMAND_SET_NAME = 10,
    VX_COMMAND_READ_NAME_FILE = 11,
    VX_COMMAND_WRITE_NAME_FILE = 12,
    VX_COMMAND_READ_MEM_FILE = 13,
    VX_COMMAND_WRITE_MEM_FILE = 14,
    VX_COMMAND_STREAMER = 15,
    VX_COMMAND_OPEN_SOFTWARE_FILE = 16,
    VX_COMMAND_INSTALL_SOFTWARE = 17,
    VX_COMMAND_OPEN_NAMES_FILE = 18,
    VX_COMMAND_RECORDER = 19,
    VX_COMMAND_CHROMA_KEYER_AUTO = 20,
    VX_COMMAND_MENU_COMMAND = 21,
};

enum command_reply_kind : uint32_t {
    reply_failed = 0,
    reply_ok = 1,
    reply_mini_pic = 2,
    reply_name = 3,
    reply_name_file = 4,
    reply_mem_file = 5,
    reply_data_block = 6,
    reply_recorder = 7,
};

// Catalogue file types.
namespace file_type {
constexpr int memory = 0;
constexpr int still = 1;
constexpr int clip = 2;
constexpr int logo = 3;
constexpr int ani_logo = 4;
constexpr int multiviewer_layout = 5;
constexpr int software = -1;
constexpr int none = -2;  // input-name files: their close marks nothing
}  // namespace file_type

// One link's open transfer and the software versions it has staged. A link
// that goes away aborts what it left open (the partial upload is removed,
// the old file stays) and removes its staged versions.
class command_link {
public:
    // remote: a TCP link; it may not write into the software root.
    explicit command_link(bool remote);
    ~command_link();
    command_link(const command_link&) = delete;
    command_link& operator=(const command_link&) = delete;

    bool remote() const { return remote_; }
    bool open() const { return open_; }
    // Closes the file and removes the partial upload; idle afterwards.
    void abort();
    // Removes every staged software version of the link.
    void discard_staging();

    // The transfer; only the processor changes it.
    const bool remote_;
    const unsigned id_;
    int block_count_ = 0;
    int fd_ = -1;
    bool frame_memory_ = false;
    uint32_t frame_offset_ = 0;  // in bytes
    int direction_ = 0;          // 0 read, 1 write
    bool open_ = false;
    bool write_failed_ = false;
    int file_type_ = file_type::none;
    int number_ = 0;
    int frame_ = 0;
    std::string final_path_;  // uploads: where CLOSE renames the file to
    std::string temp_path_;
    bool executable_ = false;
    // Software files go only into the link's own staging directory of their
    // version, never into an installed version's directory.
    struct staged_version {
        uint32_t version;
        std::string dir;
    };
    static constexpr std::size_t max_staged = 4;
    std::vector<staged_version> staged_;
    std::string install_refusal_;  // why the link's last install failed
};

class command_proc {
public:
    // The reply buffer of a TCP command link, and a client's.
    static constexpr std::size_t link_buffer_size = 22008;
    static constexpr std::size_t client_buffer_size = 4096;
    static constexpr uint32_t no_install_version = 0xFFFFFFFFu;
    // A mini picture reply: header, version word and 96 x 54 pixels.
    static constexpr std::size_t mini_pic_reply_size = 20748;

    command_proc();
    ~command_proc();
    command_proc(const command_proc&) = delete;
    command_proc& operator=(const command_proc&) = delete;

    // The two multiviewers' name tables, the recorder and the memory command
    // block at the head of the record's files section (the catalogue; the
    // record is the one around it). Called once, after the FPGAs are loaded.
    void initialise(input_name_table& names_1, input_name_table& names_2, vxproc_recorder_driver& recorder,
                    memory_command_block& catalogue);
    // The streamer control that command 15 reaches.
    void set_streamer(vxproc_streamer_driver* streamer);

    // One request on this instance's own (local) link. reply_size is what the
    // reply buffer holds; received what arrived of the request.
    void process_command(const uint8_t* request, std::size_t received, uint8_t* reply, std::size_t reply_size);
    // One request on a given link (each TCP command link has its own).
    void process_command(command_link& link, const uint8_t* request, std::size_t received, uint8_t* reply,
                         std::size_t reply_size);

    // Catalogue operations for the USB import; types 0 to 4 only.
    static void mark_file_present(int type, int number);
    static void bump_change_count(int type);

    // Installs the version this instance's own link has staged: the staged
    // tree, checked against the signed manifest that came with it, becomes
    // the version directory and "current" names it; false ("current"
    // unchanged, the staged tree removed) otherwise.
    [[nodiscard]] bool install_software(uint32_t version);  // of the interface the unit is built to; not called yet
    // Why the own link's last install failed ("" after a good one).
    const std::string& install_refusal() const { return own_link_.install_refusal_; }
    // Drops what the own link has staged and not installed.
    void discard_staged_software() { own_link_.discard_staging(); }

    // The parameter map, shared by every instance and read-only after start.
    static void build_parameter_index();
    static bool resolve_parameter(parameter_id id,
                                  std::size_t& word);  // of the interface the unit is built to; not called yet
    [[nodiscard]] static bool set_parameter(const parameter_value& v);
    static bool get_parameter(parameter_id id, parameter_value& out);
    static bool get_parameter_entry(std::size_t n,
                                    parameter_entry& out);  // of the interface the unit is built to; not called yet
    static switcher_state* state();

    // Menu commands go out only once the menu pump takes message 1: a message
    // nobody takes would block the mailbox for good. Until then command 21
    // answers a failure.
    static void enable_menu_command_relay(bool on);

    // How long a request waits for the chroma keyer auto setup and for the
    // recorder before it answers a failure. The setup always answers: its
    // bound only keeps a lost answer from holding the link for good, so it
    // is generous (a busy unit grabs and analyses slowly).
    static constexpr std::chrono::milliseconds default_chroma_auto_limit{30000};
    static constexpr std::chrono::milliseconds default_recorder_limit{40000};
    static void set_relay_limits(std::chrono::milliseconds chroma_auto, std::chrono::milliseconds recorder);

    // The public key file that software manifests are checked against.
    static constexpr const char* software_key_path = unit_paths::software_key_file;

private:
    input_name_table* names_1_ = nullptr;
    input_name_table* names_2_ = nullptr;
    vxproc_recorder_driver* recorder_ = nullptr;
    vxproc_streamer_driver* streamer_ = nullptr;
    command_link own_link_{false};
};

// A request built in memory and run on a command_proc in the calling thread
// (the menu's USB upgrade).
class command_proc_client : public command_proc {
public:
    static constexpr std::size_t buffer_size = client_buffer_size;

    void begin_request(uint32_t command);
    // At the length rounded down to a word; words come before bytes.
    void add_word(uint32_t w);
    void add_bytes(const void* data, std::size_t n);
    // ok: a reply came with a nonzero status. A request that did not fit the
    // buffer is not sent and fails.
    [[nodiscard]] bool execute();
    void finish() {}

    uint32_t reply_length() const { return reply_length_; }
    bool ok() const { return ok_; }
    const uint8_t* reply() const { return reply_; }

private:
    alignas(4) uint8_t request_[buffer_size] = {};
    alignas(4) uint8_t reply_[buffer_size] = {};
    uint32_t length_ = 0;
    bool overflow_ = false;
    uint32_t reply_length_ = 0;
    uint32_t reply_status_ = 0;
    bool ok_ = false;
};

// Owned by the menu's dialog controller; no request goes through it.
class command_proc_heap_client : public command_proc {
public:
    command_proc_heap_client();
    ~command_proc_heap_client();

private:
    uint8_t* request_;
    uint8_t* reply_;
};
