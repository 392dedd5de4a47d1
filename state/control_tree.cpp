// Root of the control tree, the shared small groups, status and system.
#include "state/control_tree.h"

using namespace tree_build;

// Stands apart from switcher_state; its constant initialiser makes it 0 before any dynamic
// initialisation runs.
std::atomic<std::int32_t> panel_keyer_selection{0};

// ---------------------------------------------------------------------------

CVX_Matte::CVX_Matte(hsv_colour* c)
    : hue(float_ctl(&c->hue, fmt_whole, 0.0f, 0.0f, 360.0f, true)),
      value(float_ctl(&c->value, fmt_percent, 100.0f, 0.0f, 100.0f)),
      saturation(float_ctl(&c->saturation, fmt_percent, 80.0f, 0.0f, 100.0f))
{}

// The deduced return type makes the order binding: restore_defaults and visit call members(), so
// its body must stand above theirs or the file does not compile. The same holds for each group
// below.
auto CVX_Matte::members() { return members_of<&CVX_Matte::hue, &CVX_Matte::value, &CVX_Matte::saturation>(*this); }

// The defaults come from the controls themselves, as the constructor set them: hue 0, value 100,
// saturation 80.
void CVX_Matte::restore_defaults() { restore_list(members()); }

// The group's name is passed as a literal, so renaming the class leaves what the visitor is given
// unchanged.
void CVX_Matte::visit(control_visitor& v) { visit_list(v, "CVX_Matte", members()); }

CVX_Pos2d::CVX_Pos2d(position_2d* p)
    : x(float_ctl(&p->x, fmt_fraction_percent, 0.0f, -1.0f, 1.0f)),
      y(float_ctl(&p->y, fmt_fraction_percent, 0.0f, -1.0f, 1.0f))
{}

auto CVX_Pos2d::members() { return members_of<&CVX_Pos2d::x, &CVX_Pos2d::y>(*this); }

// Both axes go back to 0, the middle of their range of -1 to 1.
void CVX_Pos2d::restore_defaults() { restore_list(members()); }

void CVX_Pos2d::visit(control_visitor& v) { visit_list(v, "CVX_Pos2d", members()); }

// ---------------------------------------------------------------------------
// Status

CVX_Version_Info::CVX_Version_Info(status_section* s)
    : version_word_0(int_ctl(&s->version_word_0, 0, 0, 999999)),
      version_word_1(int_ctl(&s->version_word_1, 0, 0, 999999)),
      software_version(int_ctl(&s->software_version, 0, 0, 999999)),
      input_fpga_version(int_ctl(&s->input_fpga_version, 0, 0, 999999)),
      switcher_fpga_version(int_ctl(&s->switcher_fpga_version, 0, 0, 999999)),
      keyboard_version(int_ctl(&s->keyboard_version, 0, 0, 999999)),
      board_version(int_ctl(&s->board_version, 0, 0, 999999)), product_line(int_ctl(&s->product_line, 0, 0, 2)),
      product_variant(int_ctl(&s->product_variant, 0, 0, 2)), build_number(int_ctl(&s->build_number, 0, 0, 3))
{}

auto CVX_Version_Info::members()
{
    // A control left out of this list is still built by the constructor, but restore and visit
    // both pass it over. A new member has to be added in both places.
    return members_of<&CVX_Version_Info::version_word_0, &CVX_Version_Info::version_word_1,
                      &CVX_Version_Info::software_version, &CVX_Version_Info::input_fpga_version,
                      &CVX_Version_Info::switcher_fpga_version, &CVX_Version_Info::keyboard_version,
                      &CVX_Version_Info::board_version, &CVX_Version_Info::product_line,
                      &CVX_Version_Info::product_variant, &CVX_Version_Info::build_number>(*this);
}

void CVX_Version_Info::restore_defaults() { restore_list(members()); }

void CVX_Version_Info::visit(control_visitor& v) { visit_list(v, "CVX_Version_Info", members()); }

CVX_Health_Status::CVX_Health_Status(status_section* s)
    : fpga_temperature(make_array<CFloat_Control, 2>(
          [s](std::size_t i) { return float_ctl(&s->fpga_temperature[i], fmt_one_decimal, 0.0f, 0.0f, 200.0f); })),
      health_word_2(int_ctl(&s->health_word_2, 0, 0, 999999)), frames_free(int_ctl(&s->frames_free, 0, 0, 999999))
{}

auto CVX_Health_Status::members()
{
    // fpga_temperature is one entry though it holds two controls, one for each element of the
    // status section's array, so the list helpers have to accept arrays as well as single
    // controls.
    return members_of<&CVX_Health_Status::fpga_temperature, &CVX_Health_Status::health_word_2,
                      &CVX_Health_Status::frames_free>(*this);
}

void CVX_Health_Status::restore_defaults() { restore_list(members()); }

void CVX_Health_Status::visit(control_visitor& v) { visit_list(v, "CVX_Health_Status", members()); }

CVX_Status_Info::CVX_Status_Info(status_section* s) : version(s), health(s) {}

// Both entries are groups, not single controls, so a walk goes down a level: status, then version,
// then its words.
auto CVX_Status_Info::members() { return members_of<&CVX_Status_Info::version, &CVX_Status_Info::health>(*this); }

// A restore from the root does not come through here, since the root lists status as kept; the
// temperatures and version words survive it.
void CVX_Status_Info::restore_defaults() { restore_list(members()); }

void CVX_Status_Info::visit(control_visitor& v) { visit_list(v, "CVX_Status_Info", members()); }

// ---------------------------------------------------------------------------
// System

CVX_Genlock_Ctrl::CVX_Genlock_Ctrl(genlock_settings* g)
    : on(int_ctl(&g->on, 0, 0, 1)), source(int_ctl(&g->source, 0, 0, 8, fmt_genlock)),
      h_phase(int_ctl(&g->h_phase, 0, -9999, 9999, fmt_genlock)),
      v_phase(int_ctl(&g->v_phase, 0, -9999, 9999, fmt_genlock))
{}

auto CVX_Genlock_Ctrl::members()
{
    return members_of<&CVX_Genlock_Ctrl::on, &CVX_Genlock_Ctrl::source, &CVX_Genlock_Ctrl::h_phase,
                      &CVX_Genlock_Ctrl::v_phase>(*this);
}

void CVX_Genlock_Ctrl::restore_defaults() { restore_list(members()); }

void CVX_Genlock_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_Genlock_Ctrl", members()); }

namespace {
constexpr std::int32_t default_address = static_cast<std::int32_t>(0xC0A86465u);  // 192.168.100.101
// Both constants have the top bit set, so the signed word holds a negative number: this mask is
// stored as -256. Convert to unsigned before comparing or splitting it into bytes.
constexpr std::int32_t default_mask = static_cast<std::int32_t>(0xFFFFFF00u);     // 255.255.255.0
}  // namespace

// The words hold 0 after start-up: the defaults show only once the network
// group is restored.
CVX_Network_Ctrl::CVX_Network_Ctrl(network_settings* n)
    : address_mode(int_ctl(&n->address_mode, 1, 0, 1)), address(int_ctl(&n->address, 0, 0, -1)),
      mask(int_ctl(&n->mask, 0, 0, -1))
{
    // The controls are built with default 0 and given the real one only here: set_default changes
    // what a later restore gives and leaves the word itself at 0.
    address.set_default(default_address);
    mask.set_default(default_mask);
}

auto CVX_Network_Ctrl::members()
{
    return members_of<&CVX_Network_Ctrl::address_mode, &CVX_Network_Ctrl::address, &CVX_Network_Ctrl::mask>(*this);
}

// After this the mode is 1 and the address and mask hold the two constants above; before it both
// words may still be 0.
void CVX_Network_Ctrl::restore_defaults() { restore_list(members()); }

void CVX_Network_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_Network_Ctrl", members()); }

CVX_System_Ctrl::CVX_System_Ctrl(system_section* s)
    : video_standard(int_ctl(&s->video_standard, 5, 0, 16, fmt_standard)),
      standard_option(int_ctl(&s->standard_option, 0, 0, 2, fmt_standard_option)),
      audio_dsp_mode(int_ctl(&s->audio_dsp_mode, audio_dsp_by_standard, audio_dsp_by_standard, audio_dsp_mode_1)),
      genlock(&s->genlock), secondary_output_format(int_ctl(&s->secondary_output_format, 0, 0, 3)),
      network(&s->network), menu_style(int_ctl(&s->menu_style, 0, 0, 2)),
      menu_position(int_ctl(&s->menu_position, 8, 0, 9)), menu_key_mode(int_ctl(&s->menu_key_mode, 1, 0, 2)),
      system_setting_19(int_ctl(&s->system_setting_19, 0, 0, 2)), auto_save(int_ctl(&s->auto_save, 1, 0, 1)),
      menu_language(int_ctl(&s->menu_language, 0, 0, 1)), extended_menus(int_ctl(&s->extended_menus, 0, 0, 1)),
      system_setting_23(int_ctl(&s->system_setting_23, 3, 1, 7)), gpio19_setting(int_ctl(&s->gpio19_setting, 0, 0, 1))
{}

// Nothing restores the system section as a whole (the system memory keeps
// it); the network group alone is restored by the network reset.
auto CVX_System_Ctrl::members()
{
    return members_of<
        &CVX_System_Ctrl::video_standard, &CVX_System_Ctrl::standard_option, &CVX_System_Ctrl::audio_dsp_mode,
        &CVX_System_Ctrl::genlock, &CVX_System_Ctrl::secondary_output_format, &CVX_System_Ctrl::network,
        &CVX_System_Ctrl::menu_style, &CVX_System_Ctrl::menu_position, &CVX_System_Ctrl::menu_key_mode,
        &CVX_System_Ctrl::system_setting_19, &CVX_System_Ctrl::auto_save, &CVX_System_Ctrl::menu_language,
        &CVX_System_Ctrl::extended_menus, &CVX_System_Ctrl::system_setting_23, &CVX_System_Ctrl::gpio19_setting>(*this);
}

// Goes through the whole list, network included, so a direct call also replaces the unit's
// address. CVX_Network_Ctrl::restore_defaults is the one that touches the network alone.
void CVX_System_Ctrl::restore_defaults() { restore_list(members()); }

void CVX_System_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_System_Ctrl", members()); }

// ---------------------------------------------------------------------------
// Root

CTarvos_Control::CTarvos_Control(switcher_state* s, std::atomic<std::int32_t>* keyer_selection)
    : status(&s->status), system(&s->system), switcher(&s->switcher), input(&s->inputs), output(&s->outputs),
      audio(&s->audio), transition(&s->transitions), file(&s->files), menu_selector{{
                                                                          int_ctl(keyer_selection, 0, 0, 7),
                                                                          int_ctl(&s->status.menu_selector_1, 0, 0, 11),
                                                                          int_ctl(&s->status.menu_selector_2, 0, 0, 5),
                                                                          int_ctl(&s->status.menu_selector_3, 0, 0, 5),
                                                                          int_ctl(&s->status.menu_selector_4, 0, 0, 1),
                                                                          int_ctl(&s->status.menu_selector_5, 0, 0, 24),
                                                                          int_ctl(&s->status.menu_selector_6, 0, 0, 4),
                                                                          int_ctl(&s->status.menu_selector_7, 0, 0, 1),
                                                                          int_ctl(&s->status.menu_selector_8, 0, 0, 4),
                                                                          int_ctl(&s->status.menu_selector_9, 0, 0, 1),
                                                                      }}
{
    // This selection changes only by direct writes, never by stepping.
    menu_selector[6].set_step(0);
}

auto CTarvos_Control::members()
{
    // kept marks the members a restore passes over: status and system hold their values, and the
    // menu selectors are dealt with one by one in restore_defaults. visit is handed the same list,
    // marks included.
    return members_of<kept<&CTarvos_Control::status>, kept<&CTarvos_Control::system>, &CTarvos_Control::switcher,
                      &CTarvos_Control::input, &CTarvos_Control::output, &CTarvos_Control::audio,
                      &CTarvos_Control::transition, &CTarvos_Control::file, kept<&CTarvos_Control::menu_selector>>(
        *this);
}

void CTarvos_Control::restore_defaults()
{
    restore_list(members());
    // Selectors 0 to 3 go back to 0, while 4 to 9 hold what they had: selector 2 at 3 becomes 0,
    // but selector 5 at 12 stays 12. Index 0 is bound to keyer_selection, the others to words of
    // the status section.
    for (std::size_t i = 0; i < 4; ++i)
        menu_selector[i].reset_to_default();
}

void CTarvos_Control::visit(control_visitor& v) { visit_list(v, "CTarvos_Control", members()); }

// The tree's controls point into s, so s must outlive the tree. The caller receives a plain
// pointer from new and owns it.
CTarvos_Control* build_control_tree(switcher_state& s)
{
    auto* tree = new CTarvos_Control(&s);
    // Has to come before the restore: the buffer word takes the default its control has at that
    // moment, so a 0 set afterwards would wait for the next restore.
    tree->file.still.block.buffer.set_default(0);
    // Overwrites the switcher, input, output, audio, transition and file settings in s, so saved
    // values for these must be loaded after the build or they are lost. System words stay as they
    // were, and of the status words just selectors 1 to 3 are reset.
    tree->restore_defaults();
    return tree;
}
