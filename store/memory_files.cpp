/*
 * Maps memory numbers to file paths, loads and writes memory files as {id, value} pairs, and fills
 * in and prints the network settings. A load runs in a fixed order: the file is read, its head
 * checked, the pairs sent through the parameter map into a cleared image, and the keyer fix-up
 * applied last. A writer calls write_vxmem_head first and then file_save_mem, since the reader
 * expects 20 head bytes followed by nothing but pairs. Network words go through
 * apply_network_defaults before network_config_text prints them.
 */
#include "store/memory_files.h"
#include "board/console_lines.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

#include "board/file_io.h"
#include "platform/os.h"
#include "state/parameter_map.h"

namespace memory_files {

namespace {
// A memory's file in the memory folder: the pattern with the number below
// 1000, the system's own file (or none) from 1000 on.
std::string numbered(int32_t number, const char* system_file, const char* pattern)
{
    if (number >= system_memory)
        return system_file != nullptr ? std::string(mems_dir) + "/" + system_file : std::string();
    char name[40];
    std::snprintf(name, sizeof name, pattern, static_cast<int>(number));
    return std::string(mems_dir) + "/" + name;
}
}  // namespace

std::string memory_path(int32_t number)
{
    return numbered(number, unit_paths::system_memory_file, unit_paths::memory_file);
}
std::string name_path(int32_t number) { return numbered(number, nullptr, unit_paths::memory_name_file); }
std::string input_names_path(int32_t number)
{
    return numbered(number, unit_paths::input_names_file, unit_paths::input_names_numbered_file);
}

namespace {

uint32_t le32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Checks type and header; false with `why` set on a refusal.
bool head_ok(const unsigned char* head, std::size_t size, int& status, std::string& why)
{
    status = 0;
    // A file under four bytes counts as type 0, so le32 never reads past its end. One of type 3
    // with fewer than 20 bytes is refused by the next test too, and the message then names type 3.
    const uint32_t type = size >= 4 ? le32(head) : 0;
    if (size < vxmem_head_bytes || type != vxmem_type) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "vxmem_read: vxmem type %d not supported - memory read not done...\n",
                      static_cast<int>(type));
        why = buf;
        return false;
    }
    // Word 0 and the software version are not checked: every version reads.
    if (le32(head + 8) != vxmem_header_1 || le32(head + 12) != vxmem_header_2) {
        why = console_line::memory_read_fail.text() + "\n";
        return false;
    }
    return true;
}

// The caller has checked that the body is whole pairs of 8 bytes. They go in file order, so when
// an id occurs twice the later value stands.
void apply_pairs(const unsigned char* p, std::size_t pairs, switcher_state& image)
{
    const parameter_map& map = parameter_map::instance();
    for (std::size_t i = 0; i < pairs; ++i, p += 8) {
        std::size_t word = 0;
        // An id outside the map is skipped, so no file writes outside the image.
        if (map.resolve(le32(p), word))
            set_state_word(image, word, le32(p + 4));
    }
}

std::string cut_short(const char* what)
{
    return std::string("vxmem_read: ") + what + " is cut short - memory read not done...\n";
}

}  // namespace

// Has to run after all pairs are in: a key_mode pair may follow the chroma one in the file and
// would otherwise overwrite the mode set here.
void fix_up_old_keyers(switcher_state& image)
{
    for (keyer& k : std::span(image.switcher.me[0].keyers).first(2))
        if (k.chroma.on == 1)
            k.linear.key_mode = key_mode_chroma;
}

bool vxmem_read(const char* path, switcher_state& image, int& status)
{
    status = 0;
    // Words the file has no pair for stay 0. The clear comes before the file is opened, so even a
    // missing file costs the caller what image held.
    std::memset(&image, 0, sizeof image);
    std::string data;
    const file_io::read_result r = file_io::read_file(path, max_vxmem_bytes, data);
    if (r == file_io::read_result::missing) {
        std::printf("Can't open file %s, error = %u\n", path, static_cast<unsigned>(ENOENT));
        return false;
    }
    if (r != file_io::read_result::ok) {
        std::printf("vxmem_read: %s - memory read not done...\n", file_io::describe(path, r, max_vxmem_bytes).c_str());
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    std::string why;
    if (!head_ok(bytes, data.size(), status, why)) {
        std::fputs(why.c_str(), stdout);
        return false;
    }
    // A pair cut off, or no pair at all: the write was torn.
    const std::size_t body = data.size() - vxmem_head_bytes;
    // The subtraction cannot wrap, as head_ok refused anything under 20 bytes. A 36-byte file
    // leaves 16, two pairs; a 32-byte file leaves 12 and is refused.
    if (body == 0 || body % 8 != 0) {
        std::fputs(cut_short(path).c_str(), stdout);
        status = 0;
        return false;
    }
    apply_pairs(bytes + vxmem_head_bytes, body / 8, image);
    fix_up_old_keyers(image);
    status = vxmem_status_ok;
    return true;
}

bool write_vxmem_head(FILE* file, uint32_t software_version)
{
    const uint32_t head[5] = {vxmem_type, vxmem_header_0, vxmem_header_1, vxmem_header_2, software_version};
    return std::fwrite(head, sizeof head, 1, file) == 1;
}

// first and count are positions in the parameter map, not pairs, so a range can give fewer pairs
// than count. The pairs are gathered first and written in one call.
bool file_save_mem(const switcher_state& image, int32_t first, int32_t count, FILE* file)
{
    if (file == nullptr || first < 0 || count < 0)
        return false;
    const parameter_map& map = parameter_map::instance();
    std::vector<uint32_t> pairs;
    pairs.reserve(2 * static_cast<std::size_t>(count));
    for (int32_t n = first; n - first < count; ++n) {
        parameter_entry e;
        if (!map.get_entry(static_cast<std::size_t>(n), e))
            continue;
        pairs.push_back(e.id);
        pairs.push_back(state_word(image, static_cast<std::size_t>(e.word)));
    }
    return pairs.empty() || std::fwrite(pairs.data(), 4, pairs.size(), file) == pairs.size();
}

// ---- network settings file ------------------------------------------------------------

namespace {
constexpr uint32_t fallback_address = 0xC0A80165;  // 192.168.1.101
constexpr uint32_t fallback_mask = 0xFFFFFF00;

// Host .254 of the network for masks up to /24; a longer mask has no .254 of
// its own, so take the subnet's last usable host.
uint32_t default_gateway(uint32_t address, uint32_t mask)
{
    const uint32_t net = address & mask;
    const uint32_t host = ~mask;
    // A /16 mask leaves host 0xFFFF, whose low byte is full, so the gateway is net | 254.
    if ((host & 0xFFu) == 0xFFu)
        return net | 0xFEu;
    // A /25 mask leaves host 127; 127 itself is the subnet's broadcast address, so the gateway is
    // net | 126.
    if (host >= 2)
        return net | (host - 1);
    return host == 1 ? net | 1u : address;  // /31: the other end; /32: no subnet to speak of
}
}  // namespace

bool apply_network_defaults(network_words& w)
{
    if (w.mode != 1)
        return false;
    // Without an address, a mask or gateway that was set is dropped as well, since neither need
    // fit the fallback network.
    if (w.address == 0) {
        w.address = fallback_address;
        w.mask = fallback_mask;
        w.gateway = default_gateway(w.address, w.mask);
    }
    // The mask comes before the gateway, which is worked out from it: a mask of 0 would make net 0
    // and the gateway just 0xFE.
    if (w.mask == 0)
        w.mask = fallback_mask;
    if (w.gateway == 0)
        w.gateway = default_gateway(w.address, w.mask);
    return true;
}

std::string network_config_text(const network_words& w)
{
    std::string text = "[service_default_ethernet]\nType = ethernet\n";
    if (w.mode == 1) {
        char line[96];
        auto b = [](uint32_t v, int shift) { return static_cast<int>((v >> shift) & 0xFFu); };
        std::snprintf(line, sizeof line, "IPv4 = %d.%d.%d.%d/%d.%d.%d.%d/%d.%d.%d.%d\n", b(w.address, 24),
                      b(w.address, 16), b(w.address, 8), b(w.address, 0), b(w.mask, 24), b(w.mask, 16), b(w.mask, 8),
                      b(w.mask, 0), b(w.gateway, 24), b(w.gateway, 16), b(w.gateway, 8), b(w.gateway, 0));
        text += line;
    } else {
        text += "IPv4 = dhcp\n";
    }
    // The unit's own choices; the state record has no words for them.
    text += "IPv6 = auto\n"
            "Nameservers = 8.8.8.8,8.8.4.4\n"
            "SearchDomains = local\n"
            "Timeservers = pool.ntp.org\n"
            "Domain = local\n"
            "HOSTNAME=QX-7400\n";
    return text;
}

}  // namespace memory_files
