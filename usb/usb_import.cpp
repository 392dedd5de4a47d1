/*
 * Copies user items from the stick into the unit's user data, one numbered item at a time.
 * gen_file_name gives an item's file the same relative path under either root, so source and
 * target differ only in the root. import_run stages the files of an item in one change and then
 * commits or abandons it, while its failure counters run on over all items. import_user_files
 * mounts the stick, probes each number and runs the items found; import_data_multiv sends a single
 * layout through the same steps and leaves mounting to its caller.
 */
#include "usb/usb_import.h"
#include "board/console_lines.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board/file_io.h"
#include "board/item_changes.h"
#include "board/unit_paths.h"
#include "board/vxproc_message_handler.h"
#include "platform/os.h"
#include "remote/command_proc.h"
#include "store/user_items.h"
#include "usb/usb_stick.h"

namespace usb_import {

namespace {

constexpr std::size_t copy_block = 4000;
// Indexed by type, so the order must follow the constants memories (0) to layouts (5); kind_names
// below has the same order.
const char* const kind_dirs[6] = {unit_paths::mems_folder,  unit_paths::stills_folder,    unit_paths::clips_folder,
                                  unit_paths::logos_folder, unit_paths::ani_logos_folder, unit_paths::multiv_folder};

// An item's file under a root (the first "%s"); the extension is the last.
namespace in_root {
using namespace unit_paths;
// The arguments go in as root, number, frame (framed patterns only) and extension. gen_file_name
// must pass them in just this order.
constexpr text root{"%s/"};
constexpr auto input_names = root + mems_folder + "/" + input_names_any_file;
constexpr auto memory = root + mems_folder + "/" + memory_any_file;
constexpr auto still = root + stills_folder + "/" + still_stem + ".%s";
constexpr auto logo = root + logos_folder + "/" + logo_stem + ".%s";
constexpr auto clip_frame = root + clips_folder + "/" + clip_stem + frame_suffix + ".%s";
constexpr auto clip = root + clips_folder + "/" + clip_stem + ".%s";
constexpr auto ani_logo_frame = root + ani_logos_folder + "/" + ani_logo_stem + frame_suffix + ".%s";
constexpr auto ani_logo = root + ani_logos_folder + "/" + ani_logo_stem + ".%s";
constexpr auto layout = root + multiv_folder + "/" + layout_stem + ".%s";
}  // namespace in_root

// Has to come before any use of type as an index into kind_dirs or kind_names.
bool valid_type(int type) { return type >= memories && type <= layouts; }

std::string stick_name(int type, sub_kind sub, int number, int frame = -1)
{
    std::printf("gen file name: type: %d, sub-type: %d\n", type, static_cast<int>(sub));
    return gen_file_name(stick_root, type, sub, number, frame);
}

bool on_stick(int type, sub_kind sub, int number, int frame = -1)
{
    // Any failure to open counts as not there, whatever its cause.
    const int fd = usb_stick::open_file(stick_name(type, sub, number, frame));
    if (fd < 0)
        return false;
    os::close(fd);
    return true;
}

// missing is kept apart from failed because an item may lack some of its files and still be
// imported.
enum class copied { ok, missing, failed };

// Copies one file of an item from the stick to a temporary of the item's
// change beside the unit's file; the unit's own file is not touched. why:
// what failed.
copied stage_file(int type, sub_kind sub, int number, int frame, items::item_change& change, std::string& why)
{
    const std::string src = stick_name(type, sub, number, frame);
    const std::string dst = gen_file_name(unit_root, type, sub, number, frame);
    if (frame < 0)
        std::printf("Src file: %s\n", src.c_str());
    const int in = usb_stick::open_file(src);
    // Tested before anything is staged, so a missing file adds nothing to the change.
    if (in < 0)
        return copied::missing;
    // The change keeps the staged file; this function only writes and closes it. On the early
    // return below only the stick's file is left to close.
    file_io::durable_file* out = change.stage(dst);
    if (out == nullptr) {
        why = "cannot create a temporary for " + dst + ": " + std::strerror(errno);
        os::close(in);
        return copied::failed;
    }
    uint8_t buf[copy_block];
    // An error leaves the loop by break, not return, so that the stick's file is closed in one
    // place. From then on a non-empty why is the mark of failure, which means the caller must pass
    // why in empty.
    for (;;) {
        const ssize_t n = usb_stick::read_some(in, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            why = "cannot read " + src + ": " + std::strerror(errno);
            break;
        }
        if (std::fwrite(buf, 1, static_cast<std::size_t>(n), out->file()) != static_cast<std::size_t>(n)) {
            why = "cannot write " + dst + ": " + std::strerror(errno);
            break;
        }
    }
    os::close(in);
    // Buffered data may reach the file only at the close, so a write error can first show here and
    // must fail the copy too.
    if (why.empty() && !out->close_temporary())
        why = "cannot write " + dst + ": " + std::strerror(errno);
    return why.empty() ? copied::ok : copied::failed;
}

// Every file the unit may hold of an item.
std::vector<std::string> unit_item_files(int type, int number)
{
    // For memories, stills, logos and layouts, begin takes the last path of this list as the
    // item's main file, so the order of the add calls matters.
    std::vector<std::string> paths;
    auto add = [&](sub_kind sub, int frame) {
        const std::string p = gen_file_name(unit_root, type, sub, number, frame);
        if (!p.empty())
            paths.push_back(p);
    };
    switch (type) {
    case memories:
        add(input_names, -1);
        add(mem_name, -1);
        add(mem_file, -1);
        break;
    case stills:
    case logos:
        add(pic, -1);
        add(mini, -1);
        add(name, -1);
        break;
    case clips:
    case ani_logos:
        add(mini, -1);
        add(name, -1);
        add(info, -1);
        // Every frame a load may count, so none of the old item outlives it.
        for (int f = 0; f < (type == clips ? user_items::clip_frame_files : user_items::ani_logo_frame_files); ++f)
            add(pic, f);
        break;
    default: add(layout_txt, -1); break;
    }
    return paths;
}

const char* const kind_names[6] = {"memory", "still", "clip", "logo", "animated logo", "layout"};

// Each item's files are copied to temporaries first and put in place as one
// change (board/item_changes.h) only when every copy succeeded: a failed or cut
// import keeps the unit's old item whole, and another writer of the item
// takes turns with it.
struct import_run {
    // One run serves one type. first_failed and failures last for the whole run, while change and
    // item_failed belong to the current item and are reset by commit.
    explicit import_run(int t) : type(t) {}
    int type;
    // -1 means none; 0 would not do, as it is a valid item number.
    int first_failed = -1;
    // Counts items, not files: a clip whose mini and info both fail adds one.
    int failures = 0;
    // Null between items; copy and commit call begin themselves when it is.
    std::unique_ptr<items::item_change> change;
    bool item_failed = false;

    void begin(int number)
    {
        // Framed kinds use the picture of frame 0. For the others back() needs a non-empty list,
        // which numbers 0 to 999 give.
        const std::string main = type == clips || type == ani_logos ? gen_file_name(unit_root, type, pic, number, 0)
                                                                    : unit_item_files(type, number).back();
        change = std::make_unique<items::item_change>(user_items::key_of(main), "import");
        item_failed = false;
    }

    bool copy(sub_kind sub, int number, int frame = -1)
    {
        if (!change)
            begin(number);
        std::string why;
        // A file the item does not have is no failure.
        const copied c = stage_file(type, sub, number, frame, *change, why);
        // Later files of a failed item may still be staged, but item_failed keeps commit from
        // putting them in place.
        if (c == copied::failed)
            failed(number, why);
        return c == copied::ok;
    }

    void failed(int number, const std::string& why)
    {
        if (first_failed < 0)
            first_failed = number;
        // Only the first failure of an item is counted, printed and posted; later ones would
        // repeat it.
        if (!item_failed) {
            ++failures;
            console_line::import_not_imported.print(kind_names[type], number, why.c_str());
            post_message(msg_import_failed, type, number);
        }
        item_failed = true;
    }

    // Puts the item in place whole and removes what the old item had and
    // the new one has not. False when the item failed: nothing of the
    // unit's item changed then.
    bool commit(int number)
    {
        if (!change)
            begin(number);
        // With nothing staged the drops are skipped as well; otherwise an item without a single
        // file on the stick would wipe the unit's item.
        if (!item_failed && !change->empty()) {
            // Names every path the item could have, staged ones included, and relies on drop
            // giving way to a staged copy. If a clip of 20 frames is replaced by one of 5, frames
            // 5 to 19 go.
            for (const std::string& p : unit_item_files(type, number))
                change->drop(p);
            std::string why;
            // The wait for the item's lock is bounded, so this can fail although every copy
            // succeeded. It is then reported like a failed copy.
            if (!change->commit(why, items::lock_wait::bounded()))
                failed(number, why);
        }
        change.reset();  // abandons what was not put in place
        // Taken before the flag is cleared for the next item. An empty change also gives true,
        // which is why callers test their main file as well.
        const bool ok = !item_failed;
        item_failed = false;
        return ok;
    }

    // Frame 0 decides whether there is an item to list: without it no further frame is tried and
    // nothing is marked present. Progress counts from 1, so frame f is shown as f + 1.
    void framed(int number, int32_t progress)
    {
        begin(number);
        copy(mini, number);
        copy(name, number);
        copy(info, number);
        post_message(progress, number, 1);
        const bool first = copy(pic, number, 0);
        if (first) {
            // The frames run up to the first one missing on the stick.
            for (int f = 1; f < max_frames && on_stick(type, pic, number, f); ++f) {
                post_message(progress, number, f + 1);
                // If a frame fails to copy, the loop ends and item_failed makes the commit below
                // refuse the whole item, so no shortened clip is put in place.
                if (!copy(pic, number, f))
                    break;
            }
        }
        if (commit(number) && first) {
            command_proc::mark_file_present(type, number);
            if (type == ani_logos)
                command_proc::bump_change_count(type);
        }
        // Sent after a failed item too, which wipes the message that failed posted;
        // import_user_files posts it again at the end.
        post_message(msg_status_clear);
    }

    void item(int number)
    {
        begin(number);
        switch (type) {
        case memories: {
            // Only the mem_file copy decides whether the memory is marked present; the other two
            // files may be missing.
            copy(input_names, number);
            copy(mem_name, number);
            const bool main = copy(mem_file, number);
            // Memory 0 is the unit's own; the catalogue lists the others.
            if (commit(number) && main && number != 0)
                command_proc::mark_file_present(memories, number);
            break;
        }
        case stills:
        case logos: {
            if (type == stills)
                post_message(msg_still_import_progress, number);
            const bool main = copy(pic, number);
            copy(mini, number);
            copy(name, number);
            if (commit(number) && main)
                command_proc::mark_file_present(type, number);
            break;
        }
        case clips: framed(number, msg_clip_import_progress); break;
        case ani_logos: framed(number, msg_logo_import_progress); break;
        default:
            std::printf("import_data_multiv(%d)\n", number);
            copy(layout_txt, number);
            // The result can be dropped here, since failed has already recorded any error in the
            // run.
            commit(number);
            break;
        }
    }
};

// Probes the same file that item needs before it marks the item present. An item with only a name
// or mini on the stick is therefore passed over.
bool exists_on_stick(int type, int number)
{
    switch (type) {
    case memories: return on_stick(type, mem_file, number);
    case stills:
    case logos: return on_stick(type, pic, number);
    case clips:
    case ani_logos: return on_stick(type, pic, number, 0);
    default: return on_stick(type, layout_txt, number);
    }
}

}  // namespace

// The extension follows from sub alone; the switch on type then decides whether the pair is valid.
// For stills with info no pattern matches, n stays -1 and the result is "". A frame given for an
// unframed file is ignored.
std::string gen_file_name(const std::string& root, int type, sub_kind sub, int number, int frame)
{
    if (!valid_type(type) || number < 0 || number > 999 || frame > 999)
        return "";
    const char* ext = nullptr;
    switch (sub) {
    case mem_file:
    case input_names: ext = "mem"; break;
    case mem_name:
    case name: ext = "name"; break;
    case pic: ext = "pic"; break;
    case mini: ext = "mini"; break;
    case info: ext = "info"; break;
    case layout_txt: ext = "txt"; break;
    }
    char buf[512];
    const char* r = root.c_str();
    int n = -1;
    switch (type) {
    case memories:
        if (sub == input_names)
            n = std::snprintf(buf, sizeof buf, in_root::input_names, r, number, ext);
        else if (sub == mem_file || sub == mem_name)
            n = std::snprintf(buf, sizeof buf, in_root::memory, r, number, ext);
        break;
    case stills:
        if (sub == pic || sub == mini || sub == name)
            n = std::snprintf(buf, sizeof buf, in_root::still, r, number, ext);
        break;
    case logos:
        if (sub == pic || sub == mini || sub == name)
            n = std::snprintf(buf, sizeof buf, in_root::logo, r, number, ext);
        break;
    case clips:
        // A clip picture without a frame number matches neither branch and gives "".
        if (sub == pic && frame >= 0)
            n = std::snprintf(buf, sizeof buf, in_root::clip_frame, r, number, frame, ext);
        else if (sub == mini || sub == name || sub == info)
            n = std::snprintf(buf, sizeof buf, in_root::clip, r, number, ext);
        break;
    case ani_logos:
        if (sub == pic && frame >= 0)
            n = std::snprintf(buf, sizeof buf, in_root::ani_logo_frame, r, number, frame, ext);
        else if (sub == mini || sub == name || sub == info)
            n = std::snprintf(buf, sizeof buf, in_root::ani_logo, r, number, ext);
        break;
    default:
        if (sub == layout_txt)
            n = std::snprintf(buf, sizeof buf, in_root::layout, r, number, ext);
        break;
    }
    // snprintf returns the length it needed, so a path of 512 characters or more is refused
    // instead of being returned cut short.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buf)
        return "";
    return buf;
}

}  // namespace usb_import

using namespace usb_import;

bool mount_usb_import(int type)
{
    // The type is tested first, so a bad one never mounts the stick. Past this line the stick is
    // mounted and must be unmounted before returning.
    if (!valid_type(type) || !usb_stick::mount('j'))
        return false;
    bool found = false;
    if (!usb_stick::is_dir(stick_root)) {
        std::puts("Didn't find import directory");
    } else {
        std::puts("Found import directory");
        found = usb_stick::is_dir(std::string(stick_root) + "/" + kind_dirs[type]);
    }
    usb_stick::unmount();
    return found;
}

bool import_user_files(int type)
{
    if (!valid_type(type) || !usb_stick::mount('j'))
        return false;
    if (!usb_stick::is_dir(stick_root)) {
        std::puts("Failed to find import directory");
        usb_stick::unmount();
        return false;
    }
    if (!usb_stick::is_dir(std::string(stick_root) + "/" + kind_dirs[type])) {
        usb_stick::unmount();
        return false;
    }
    // The parent comes first because the kind's directory lies inside it. The results are not
    // checked, as both may exist already.
    os::mkdir(unit_root, 0775);
    os::mkdir((std::string(unit_root) + "/" + kind_dirs[type]).c_str(), 0775);
    import_run run(type);
    // All 1000 numbers are probed because items may have gaps between them, unlike frames, which
    // end at the first gap.
    for (int n = 0; n <= 999; ++n)
        if (exists_on_stick(type, n))
            run.item(n);
    // A failure stays on the status line; else it is cleared.
    if (run.first_failed >= 0) {
        // Names the first failed item, not the last; the count of all of them goes to the console
        // only.
        post_message(msg_import_failed, type, run.first_failed);
        std::printf("Import: %d %s item(s) not imported\n", run.failures, kind_names[type]);
    } else {
        post_message(msg_status_clear);
    }
    usb_stick::unmount();
    return run.first_failed < 0;
}

bool import_data_multiv(int number)
{
    std::printf("import_data_multiv(%d)\n", number);
    import_run run(layouts);
    run.begin(number);
    // When copy returns false, commit is skipped and the change ends with run, unapplied. A layout
    // missing on the stick gives false without a message; a failed copy or commit posts one.
    return run.copy(layout_txt, number) && run.commit(number);
}
