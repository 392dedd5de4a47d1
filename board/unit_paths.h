// Where the unit keeps its files: every folder, file name and file-name
// pattern the firmware and its tools use, named once. The patterns take
// the item's number (and a frame's) as printf does.
#pragma once

#include <cstddef>

namespace unit_paths {

// A path put together while compiling; it reads as a const char*.
template <std::size_t N>
struct text {
    char chars[N] = {};
    constexpr text(const char (&s)[N])
    {
        for (std::size_t i = 0; i < N; ++i)
            chars[i] = s[i];
    }
    constexpr text() = default;
    constexpr operator const char*() const { return chars; }
    constexpr const char* c_str() const { return chars; }
};

template <std::size_t A, std::size_t B>
constexpr text<A + B - 1> operator+(const text<A>& a, const text<B>& b)
{
    text<A + B - 1> out;
    for (std::size_t i = 0; i + 1 < A; ++i)
        out.chars[i] = a.chars[i];
    for (std::size_t i = 0; i < B; ++i)
        out.chars[A - 1 + i] = b.chars[i];
    return out;
}

template <std::size_t A, std::size_t B>
constexpr text<A + B - 1> operator+(const text<A>& a, const char (&b)[B])
{
    return a + text<B>(b);
}

// ---- the unit's home ----------------------------------------------------------------------
inline constexpr text home{"/home/tarvos2"};

// Product identity, keys and clock plans.
inline constexpr auto config_dir = home + "/config";
inline constexpr auto version_file = config_dir + "/version";
inline constexpr auto version_hw_file = config_dir + "/version_hw";
inline constexpr auto build_file = config_dir + "/build";
inline constexpr auto os_version_file = config_dir + "/os_version";
inline constexpr auto software_key_file = config_dir + "/software_key.pem";
inline constexpr text clock_plan_file{"si5344_plan_%02d.csv"};  // clock plan type
inline constexpr auto clock_plan_pattern = config_dir + "/" + clock_plan_file;

inline constexpr auto font_file = home + "/fonts/smooth28.fnt";

// The installed software versions.
inline constexpr auto software_dir = home + "/software";

// ---- the user's items ---------------------------------------------------------------------
inline constexpr auto user_data_dir = home + "/user_data";
// The item locks of every writer of the user data (board/item_changes.h): in
// memory, shared by the processes of one unit.
inline constexpr text item_locks_dir{"/tmp/vxproc-item-locks"};

// The folders of user_data_dir, by the name the USB stick's import tree
// uses too.
inline constexpr text mems_folder{"mems"};
inline constexpr text stills_folder{"stills"};
inline constexpr text clips_folder{"clips"};
inline constexpr text logos_folder{"logos"};
inline constexpr text ani_logos_folder{"ani_logos"};
inline constexpr text multiv_folder{"multiv"};

inline constexpr auto mems_dir = user_data_dir + "/" + mems_folder;
inline constexpr auto stills_dir = user_data_dir + "/" + stills_folder;
inline constexpr auto clips_dir = user_data_dir + "/" + clips_folder;
inline constexpr auto logos_dir = user_data_dir + "/" + logos_folder;
inline constexpr auto ani_logos_dir = user_data_dir + "/" + ani_logos_folder;
inline constexpr auto multiv_dir = user_data_dir + "/" + multiv_folder;

// File names inside the folders: an item's number, a frame's number, then
// the extension where it is a "%s".
inline constexpr text memory_file{"vx%03d.mem"};
inline constexpr text memory_name_file{"vx%03d.name"};
inline constexpr text memory_any_file{"vx%03d.%s"};
inline constexpr text system_memory_file{"system.mem"};
inline constexpr text input_names_file{"input_names.mem"};
inline constexpr text input_names_numbered_file{"input_names%03d.mem"};
inline constexpr text input_names_any_file{"input_names%03d.%s"};
inline constexpr text network_config_file{"default.config"};
inline constexpr text still_stem{"still%03d"};
inline constexpr text clip_stem{"clip%03d"};
inline constexpr text logo_stem{"logo%03d"};
inline constexpr text ani_logo_stem{"ani_logo%03d"};
inline constexpr text frame_suffix{"_%03d"};
inline constexpr text layout_stem{"multiv%03d"};

// Full patterns.
inline constexpr auto memory_pattern = mems_dir + "/" + memory_file;
inline constexpr auto memory_name_pattern = mems_dir + "/" + memory_name_file;
inline constexpr auto input_names_path = mems_dir + "/" + input_names_file;
inline constexpr auto input_names_pattern = mems_dir + "/" + input_names_numbered_file;
inline constexpr auto network_config_path = mems_dir + "/" + network_config_file;

inline constexpr auto still_pic_pattern = stills_dir + "/" + still_stem + ".pic";
inline constexpr auto still_mini_pattern = stills_dir + "/" + still_stem + ".mini";
inline constexpr auto still_name_pattern = stills_dir + "/" + still_stem + ".name";

inline constexpr auto clip_frame_pattern = clips_dir + "/" + clip_stem + frame_suffix + ".pic";  // clip, frame
inline constexpr auto clip_first_frame_pattern = clips_dir + "/" + clip_stem + "_000.pic";
inline constexpr auto clip_info_pattern = clips_dir + "/" + clip_stem + ".info";
inline constexpr auto clip_mini_pattern = clips_dir + "/" + clip_stem + ".mini";
inline constexpr auto clip_name_pattern = clips_dir + "/" + clip_stem + ".name";

inline constexpr auto logo_pic_pattern = logos_dir + "/" + logo_stem + ".pic";
inline constexpr auto logo_mini_pattern = logos_dir + "/" + logo_stem + ".mini";
inline constexpr auto logo_name_pattern = logos_dir + "/" + logo_stem + ".name";

inline constexpr auto ani_logo_frame_pattern = ani_logos_dir + "/" + ani_logo_stem + frame_suffix + ".pic";
inline constexpr auto ani_logo_first_frame_pattern = ani_logos_dir + "/" + ani_logo_stem + "_000.pic";
inline constexpr auto ani_logo_info_pattern = ani_logos_dir + "/" + ani_logo_stem + ".info";
inline constexpr auto ani_logo_mini_pattern = ani_logos_dir + "/" + ani_logo_stem + ".mini";
inline constexpr auto ani_logo_name_pattern = ani_logos_dir + "/" + ani_logo_stem + ".name";

inline constexpr auto layout_pattern = multiv_dir + "/" + layout_stem + ".txt";

// ---- the working directory ---------------------------------------------------------------
// The FPGAs' bitstreams: the input FPGA's, the switcher FPGA's and the
// switcher FPGA's of boards from build 3 on.
inline constexpr text input_bitstream_file{"tarvos2x_input_ic.bit"};
inline constexpr text switcher_bitstream_file{"tarvos2x_switcher_ic.bit"};
inline constexpr text switcher_b_bitstream_file{"tarvos2x_switcher_b_ic.bit"};
// The keyboard panels' firmware (the smaller models', the others') and the
// panel software version that overrides the one the panel reports.
inline constexpr text small_panel_firmware_file{"firmware_qx6800.bin"};
inline constexpr text panel_firmware_file{"firmware_qx7400.bin"};
inline constexpr text panel_version_override_file{"keyboard_sw_version.dat"};
inline constexpr text language_file{"language.txt"};

// ---- the USB stick ------------------------------------------------------------------------
inline constexpr auto usb_mount_dir = home + "/usb";
// Inside the stick: the import tree (laid out as user_data_dir) and the
// software tree with this model's upgrade.
inline constexpr text stick_import_dir{"/Quellaron/qx7400/user_data/import"};
inline constexpr text stick_software_dir{"/Quellaron/software"};
inline constexpr auto stick_upgrade_dir = stick_software_dir + "/qx7400";
// In the upgrade folder: the list of the version's files.
inline constexpr text upgrade_file_list{"file_list.txt"};

inline constexpr auto usb_import_dir = usb_mount_dir + stick_import_dir;
inline constexpr auto usb_software_dir = usb_mount_dir + stick_software_dir;
inline constexpr auto usb_upgrade_dir = usb_mount_dir + stick_upgrade_dir;

}  // namespace unit_paths
