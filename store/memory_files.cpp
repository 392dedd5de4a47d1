#include "store/memory_files.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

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

std::string memory_path(int32_t number) { return numbered(number, "system.mem", "vx%03d.mem"); }
std::string name_path(int32_t number) { return numbered(number, nullptr, "vx%03d.name"); }
std::string input_names_path(int32_t number)
{
    return numbered(number, "input_names.mem", "input_names%03d.mem");
}

namespace {

uint32_t le32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}


// Checks type and header; false with `why` set on a refusal.
bool head_ok(const unsigned char* head, std::size_t size, int& status, std::string& why)
{
    status = 0;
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
        why = "Read Fail\n";
        return false;
    }
    return true;
}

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

void fix_up_old_keyers(switcher_state& image)
{
    for (keyer& k : std::span(image.switcher.me[0].keyers).first(2))
        if (k.chroma.on == 1)
            k.linear.key_mode = 2;
}

bool vxmem_parse(const unsigned char* data, std::size_t size, switcher_state& image, int& status,
                 std::string& why)
{
    if (!head_ok(data, size, status, why))
        return true;
    const std::size_t body = size - vxmem_head_bytes;
    // A pair cut off, or no pair at all: the write was torn.
    if (body == 0 || body % 8 != 0) {
        why = cut_short("memory file");
        return true;
    }
    apply_pairs(data + vxmem_head_bytes, body / 8, image);
    fix_up_old_keyers(image);
    status = vxmem_status_ok;
    return false;
}

bool vxmem_read(const char* path, switcher_state& image, int& status)
{
    status = 0;
    std::memset(&image, 0, sizeof image);
    FILE* f = os::fopen(path, "rb");
    if (f == nullptr) {
        std::printf("Can't open file %s, error = %u\n", path, static_cast<unsigned>(errno));
        return true;
    }
    std::string why;
    unsigned char head[vxmem_head_bytes];
    const std::size_t got = std::fread(head, 1, sizeof head, f);
    if (!head_ok(head, got, status, why)) {
        std::fclose(f);
        std::fputs(why.c_str(), stdout);
        return true;
    }
    // Pairs in blocks of whole pairs; only the last read can end inside one.
    static_assert(4096 % 8 == 0);
    std::vector<unsigned char> block(4096);
    std::size_t body = 0;
    for (;;) {
        const std::size_t n = std::fread(block.data(), 1, block.size(), f);
        body += n;
        apply_pairs(block.data(), n / 8, image);
        if (n < block.size())
            break;
    }
    const bool read_error = std::ferror(f) != 0;
    std::fclose(f);
    if (read_error || body == 0 || body % 8 != 0) {
        std::fputs(cut_short(path).c_str(), stdout);
        status = 0;
        return true;
    }
    fix_up_old_keyers(image);
    status = vxmem_status_ok;
    return false;
}

bool write_vxmem_head(FILE* file, uint32_t software_version)
{
    const uint32_t head[5] = {vxmem_type, vxmem_header_0, vxmem_header_1, vxmem_header_2,
                              software_version};
    return std::fwrite(head, sizeof head, 1, file) == 1;
}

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

// ---- durable rewrites -------------------------------------------------------------------

void sync_dir(const std::string& dir)
{
    const int fd = os::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return;
    os::fsync(fd);
    os::close(fd);
}

namespace {
std::string dir_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}
}  // namespace

bool durable_file::open(const std::string& path)
{
    abandon();
    path_ = path;
    temp_ = path + ".tmp";
    file_ = os::fopen(temp_.c_str(), "wb");
    return file_ != nullptr;
}

bool durable_file::commit()
{
    if (file_ == nullptr)
        return false;
    bool ok = std::fflush(file_) == 0;
    ok = os::fsync(fileno(file_)) == 0 && ok;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (ok)
        ok = os::rename(temp_.c_str(), path_.c_str()) == 0;
    if (!ok) {
        os::unlink(temp_.c_str());
        return false;
    }
    sync_dir(dir_of(path_));
    return true;
}

void durable_file::abandon()
{
    if (file_ == nullptr)
        return;
    std::fclose(file_);
    file_ = nullptr;
    os::unlink(temp_.c_str());
}

bool write_file_durably(const std::string& path, const void* data, std::size_t size)
{
    durable_file out;
    if (!out.open(path)) {
        std::printf("Can't open file %s, error = %u\n", path.c_str(), static_cast<unsigned>(errno));
        return false;
    }
    const bool written = size == 0 || std::fwrite(data, size, 1, out.file()) == 1;
    if (!written) {
        out.abandon();
        std::printf("Can't write file %s\n", path.c_str());
        return false;
    }
    if (!out.commit()) {
        std::printf("Can't write file %s\n", path.c_str());
        return false;
    }
    return true;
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
    if ((host & 0xFFu) == 0xFFu)
        return net | 0xFEu;
    if (host >= 2)
        return net | (host - 1);
    return host == 1 ? net | 1u : address;  // /31: the other end; /32: no subnet to speak of
}
}  // namespace

bool apply_network_defaults(network_words& w)
{
    if (w.mode != 1)
        return false;
    if (w.address == 0) {
        w.address = fallback_address;
        w.mask = fallback_mask;
        w.gateway = default_gateway(w.address, w.mask);
    }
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
        std::snprintf(line, sizeof line, "IPv4 = %d.%d.%d.%d/%d.%d.%d.%d/%d.%d.%d.%d\n",
                      b(w.address, 24), b(w.address, 16), b(w.address, 8), b(w.address, 0),
                      b(w.mask, 24), b(w.mask, 16), b(w.mask, 8), b(w.mask, 0), b(w.gateway, 24),
                      b(w.gateway, 16), b(w.gateway, 8), b(w.gateway, 0));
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
