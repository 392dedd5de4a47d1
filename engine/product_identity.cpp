/*
 * Settles the product line and variant from the switch code or, failing that, from a one-line text
 * file, then brings a second file into step with the result. It also reads the build number and
 * prints the start banner. The identification makes the directories and clears leftover
 * temporaries before it reads a product file. No state is kept in memory between calls; what lasts
 * is in the files. Bad or absent input ends in a usable value: product 3.0, build 2.
 */
#include "engine/product_identity.h"
#include "board/console_lines.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board/file_io.h"
#include "board/system_driver.h"
#include "board/text_scan.h"
#include "board/unit_paths.h"
#include "platform/os.h"

namespace {

const char* const config_dir = unit_paths::config_dir;
const char* const version_path = unit_paths::version_file;
const char* const version_hw_path = unit_paths::version_hw_file;
const char* const build_path = unit_paths::build_file;

// The product files hold one short line; only their start is looked at.
constexpr size_t file_head_bytes = 50;
// A file larger than this is no product file.
constexpr size_t file_max_bytes = 4096;

// The home directory comes first because a directory can only be made inside one that exists. The
// results are ignored, so finding both already there on a later start does no harm.
void make_config_dirs()
{
    os::mkdir(unit_paths::home, 0775);
    os::mkdir(config_dir, 0775);
}

// A cut while a product file was rewritten leaves its temporary behind (the
// file itself is the old one, whole): the unit's own temporaries, and the
// two names older software used for them. Nothing else here is the unit's.
void remove_unfinished_writes()
{
    std::vector<std::string> names;
    if (os::list_dir(config_dir, names)) {
        const std::size_t n = std::strlen(file_io::temp_prefix);
        for (const std::string& name : names) {
            // Only the first n characters are compared, and a name shorter than the prefix counts
            // as different and is kept.
            if (name.compare(0, n, file_io::temp_prefix) != 0)
                continue;
            const std::string temp = std::string(config_dir) + "/" + name;
            if (os::unlink(temp.c_str()) == 0)
                console_line::removed_unfinished_write.print(temp.c_str());
        }
    }
    // These two are tried by exact name, even when the directory could not be listed. A failed
    // unlink, as when there is no such file, prints nothing.
    for (const char* path : {version_path, version_hw_path}) {
        const std::string temp = std::string(path) + file_io::temp_suffix;
        if (os::unlink(temp.c_str()) == 0)
            console_line::removed_unfinished_write.print(temp.c_str());
    }
}

// The first bytes of a file as a terminated string; false when it is
// missing or is no regular file of a line's size (printed).
bool read_head(const char* path, char (&text)[file_head_bytes + 1])
{
    std::string data;
    const file_io::read_result r = file_io::read_file(path, file_max_bytes, data);
    if (r != file_io::read_result::ok) {
        // A missing file is an ordinary case and stays silent; other failures are printed.
        if (r != file_io::read_result::missing)
            std::printf("%s - not read\n", file_io::describe(path, r, file_max_bytes).c_str());
        return false;
    }
    // At most 50 bytes go into the 51-byte buffer, so the terminator always fits. An empty file
    // gives an empty string and still returns true, leaving the parse to reject it.
    const size_t got = data.size() < file_head_bytes ? data.size() : file_head_bytes;
    std::memcpy(text, data.data(), got);
    text[got] = '\0';
    return true;
}

bool valid_product(int line, int variant) { return (line == 3 || line == 4) && variant >= 0 && variant <= 2; }

// Rewritten whole (file_io), so a power cut leaves the old line or the new
// one, never half of one.
void write_product(const char* path, int line, int variant)
{
    char text[32];
    const int n = std::snprintf(text, sizeof text, "Product %d.%d\n", line, variant);
    // Printed when it fails; the old line then stays.
    (void)file_io::write_file_durably(path, text, static_cast<size_t>(n));
}

}  // namespace

void get_product_id(system_driver& board, int* product_line, int* variant)
{
    identify_product(board.get_product_switch(), product_line, variant);
}

// The switch comes first, then the version file, then 3.0; chosen records that one of the first
// two settled it. A switch choice leaves the version file untouched, so going back to code 7
// brings back the product stored there.
void identify_product(int sw6_code, int* product_line, int* variant)
{
    make_config_dirs();
    remove_unfinished_writes();

    int line = 3;
    int var = 0;
    bool chosen = false;

    std::printf("SW6 Product ID: %d\n", sw6_code);
    switch (sw6_code) {
    case 0:
        std::printf("Selecting QX-7400\n");
        line = 3, var = 0, chosen = true;
        break;
    case 1:
        std::printf("Selecting PL-7400\n");
        line = 4, var = 0, chosen = true;
        break;
    case 2:
        std::printf("Selecting QX-6800\n");
        line = 3, var = 1, chosen = true;
        break;
    case 3:
        std::printf("Selecting QX-6800RT\n");
        line = 3, var = 2, chosen = true;
        break;
    case 7: break;
    default: std::printf("SW6 Product ID Not valid..\n"); break;
    }

    char text[file_head_bytes + 1];
    if (!chosen && read_head(version_path, text)) {
        int file_line = 0;
        int file_variant = 0;
        int items = text_scan::word_and_version(text, &file_line, &file_variant);
        std::printf("Product Version: %d.%d\n", file_line, file_variant);
        // All items must parse and be in range before line and var change, so a half-read file
        // cannot mix with the defaults.
        if (items == 3 && valid_product(file_line, file_variant)) {
            line = file_line;
            var = file_variant;
            chosen = true;
        }
    }

    if (!chosen) {
        console_line::product_version_problem.print();
        line = 3;
        var = 0;
        write_product(version_path, line, var);
    }

    // A missing, malformed or different file leads to a rewrite, while a matching one is not
    // written at all. For example, code 2 gives 3.1; a file holding 3.0 fails the comparison and
    // becomes "Product 3.1".
    bool hw_in_order = false;
    if (read_head(version_hw_path, text)) {
        int hw_line = 0;
        int hw_variant = 0;
        int items = text_scan::word_and_version(text, &hw_line, &hw_variant);
        std::printf("HW Product Version: %d.%d\n", hw_line, hw_variant);
        hw_in_order = items == 3 && valid_product(hw_line, hw_variant) && hw_line == line && hw_variant == var;
    }
    if (!hw_in_order) {
        std::printf("Updating HW Version to: Product %d.%d\n", line, var);
        write_product(version_hw_path, line, var);
    }

    *product_line = line;
    *variant = var;
}

// Makes the directories itself, so it does not depend on the identification having run, but never
// writes the build file. A stored 5 gives 5; a stored 1, 0 or negative number gives 2.
int get_build_number()
{
    make_config_dirs();

    int build = 2;
    char text[file_head_bytes + 1];
    if (read_head(build_path, text)) {
        int number = 0;
        int items = text_scan::word_and_number(text, &number);
        std::printf("Build Version: %d\n", number);
        if (items == 2 && number > 1)
            build = number;
    }
    return build;
}

// The variant alone decides: a file build of 5 stays 5 for variant 0 and becomes 3 for variant 1,
// on either product line.
int effective_build_number(int file_build, int variant) { return (variant == 1 || variant == 2) ? 3 : file_build; }

// The spaces before the closing star keep it in line with the banner's border, so a longer or
// shorter name needs its padding changed to match.
std::string banner_model_line(int product_line, int variant)
{
    if (product_line == 3) {
        if (variant == 1)
            return "*   Quellaron QX-6800 Starting    *";
        if (variant == 2)
            return "*   Quellaron QX-6800RT Starting  *";
        return "*   Quellaron QX-7400 Starting    *";
    }
    if (product_line == 4) {
        if (variant == 1)
            return "*   Quellaron PL-6800 Starting    *";
        return "*   Quellaron PL-7400 Starting    *";
    }
    return "*   Quellaron QX-xxxx Starting    *";
}

void print_banner(int product_line, int variant)
{
    std::printf("***********************************\n");
    std::printf("*                                 *\n");
    std::printf("%s\n", banner_model_line(product_line, variant).c_str());
    std::printf("*                                 *\n");
    std::printf("***********************************\n");
}
