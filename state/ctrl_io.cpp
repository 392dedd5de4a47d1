// Control groups of the inputs, outputs, audio, transitions and files
// sections.
#include "state/control_tree.h"

using namespace tree_build;

// ---------------------------------------------------------------------------
// Inputs

CVX_Proc_Amp_Ctrl::CVX_Proc_Amp_Ctrl(::proc_amp* p)
    : black_level(float_ctl(&p->black_level, fmt_percent, 0.0f, 0.0f, 100.0f)),
      chroma_gain(float_ctl(&p->chroma_gain, fmt_one_decimal, 1.0f, 0.0f, 16.0f)),
      white_level(float_ctl(&p->white_level, fmt_percent, 100.0f, 0.0f, 100.0f))
{}

// The group's one list of members: restore_defaults and visit both work from it. A control added
// to the class and its constructor but left out here would be neither restored nor visited. The
// auto return type is deduced from the body, so this definition has to stand above its two
// callers.
auto CVX_Proc_Amp_Ctrl::members()
{
    return members_of<&CVX_Proc_Amp_Ctrl::black_level, &CVX_Proc_Amp_Ctrl::chroma_gain,
                      &CVX_Proc_Amp_Ctrl::white_level>(*this);
}

// A control's reset_to_default stores the default it holds at that moment. A containing group may
// have replaced the constructor's default with set_default, so the numbers above are starting
// points and not always what a restore writes.
void CVX_Proc_Amp_Ctrl::restore_defaults() { restore_list(members()); }

// The group name is a plain string, tied to the class by convention alone: renaming the class does
// not change what a visitor receives.
void CVX_Proc_Amp_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_Proc_Amp_Ctrl", members()); }

// Mind the argument order: float_ctl takes the format before default, minimum and maximum, int_ctl
// takes it after them. The controls keep the addresses of the words, so the record must stay in
// place for as long as this group is used.
CVX_Input_Audio::CVX_Input_Audio(input_audio* a)
    : level(float_ctl(&a->level, fmt_db, 0.0f, -60.0f, 24.0f)), delay(int_ctl(&a->delay, 0, 0, 340, fmt_ms)),
      select(int_ctl(&a->select, 0, 0, 12))
{}

auto CVX_Input_Audio::members()
{
    return members_of<&CVX_Input_Audio::level, &CVX_Input_Audio::delay, &CVX_Input_Audio::select>(*this);
}

// The restore writes through to the record's words, since the controls hold no value of their own.
void CVX_Input_Audio::restore_defaults() { restore_list(members()); }

void CVX_Input_Audio::visit(control_visitor& v) { visit_list(v, "CVX_Input_Audio", members()); }

// Has no words of its own: it splits the slot and hands each nested group the address of its
// sub-record.
CVX_Input_Setup::CVX_Input_Setup(input_slot* s) : proc_amp(&s->proc_amp), audio(&s->audio) {}

// The entries are whole groups here, not single controls; members_of takes both kinds, so a parent
// need not know what its children contain.
auto CVX_Input_Setup::members() { return members_of<&CVX_Input_Setup::proc_amp, &CVX_Input_Setup::audio>(*this); }

void CVX_Input_Setup::restore_defaults() { restore_list(members()); }

void CVX_Input_Setup::visit(control_visitor& v) { visit_list(v, "CVX_Input_Setup", members()); }

// The default 3 is also the lower limit. As both members are kept in the list below, these
// defaults matter to is_default and not to a group restore.
CVX_Input_Status::CVX_Input_Status(input_status* s)
    : detected_standard(int_ctl(&s->detected_standard, 3, 3, 16, fmt_standard)), present(int_ctl(&s->present, 0, 0, 1))
{}

// The engine owns these words: what it detected survives a restore.
auto CVX_Input_Status::members()
{
    // A kept entry stays in the list, so a visitor still reaches it, while the restore passes it
    // over. Removing the entries instead would also preserve the words, but would hide them from
    // visitors.
    return members_of<kept<&CVX_Input_Status::detected_standard>, kept<&CVX_Input_Status::present>>(*this);
}

// Both entries are kept, so this leaves both words unchanged. It gives the group the same shape as
// the others, which lets CVX_Input list status like any other member.
void CVX_Input_Status::restore_defaults() { restore_list(members()); }

void CVX_Input_Status::visit(control_visitor& v) { visit_list(v, "CVX_Input_Status", members()); }

// zoom has its default at its lower limit: it runs from 100 up to 200 and has no setting below the
// starting value. position is a nested group over its own sub-record.
CVX_HDMI_Input_Ctrl::CVX_HDMI_Input_Ctrl(hdmi_input* h)
    : on(int_ctl(&h->on, 0, 0, 1)), mode(int_ctl(&h->mode, 0, 0, 3)), position(&h->position),
      zoom(float_ctl(&h->zoom, fmt_percent, 100.0f, 100.0f, 200.0f))
{}

auto CVX_HDMI_Input_Ctrl::members()
{
    return members_of<&CVX_HDMI_Input_Ctrl::on, &CVX_HDMI_Input_Ctrl::mode, &CVX_HDMI_Input_Ctrl::position,
                      &CVX_HDMI_Input_Ctrl::zoom>(*this);
}

void CVX_HDMI_Input_Ctrl::restore_defaults() { restore_list(members()); }

void CVX_HDMI_Input_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_HDMI_Input_Ctrl", members()); }

// setup gets the whole slot because it picks out proc_amp and audio itself, while status and hdmi
// get just their sub-records. input_number starts with default 0 because a single input does not
// know its index; CVX_Input_Ctrl supplies the real default once the array exists.
CVX_Input::CVX_Input(input_slot* s)
    : setup(s), status(&s->status), mode(int_ctl(&s->mode, 0, 0, 3)),
      presence_mode(int_ctl(&s->presence_mode, 0, 0, 3)),
      key_mode(int_ctl(&s->key_mode, still_key_none, still_key_none, still_key_keyed)), hdmi(&s->hdmi),
      input_number(int_ctl(&s->input_number, 0, 0, 16))
{}

auto CVX_Input::members()
{
    // status is listed without kept, yet its words survive a restore from here, because its own
    // list marks them as kept. The protection sits with the group that owns the words.
    return members_of<&CVX_Input::setup, &CVX_Input::status, &CVX_Input::mode, &CVX_Input::presence_mode,
                      &CVX_Input::key_mode, &CVX_Input::hdmi, &CVX_Input::input_number>(*this);
}

void CVX_Input::restore_defaults() { restore_list(members()); }

void CVX_Input::visit(control_visitor& v) { visit_list(v, "CVX_Input", members()); }

// Controls cannot be copied, so the array elements cannot be built first and moved in afterwards.
// The lambda returns a fresh object for index n, which is constructed directly in its place; it
// captures just the section pointer.
CVX_Input_Ctrl::CVX_Input_Ctrl(inputs_section* s)
    : input(make_array<CVX_Input, controlled_inputs>([s](std::size_t n) { return CVX_Input(&s->input[n]); })),
      renumbering_on(int_ctl(&s->block.renumbering_on, 0, 0, 1))
{
    // Numbers the inputs from 1: input[0] gets default 1, input[4] gets default 5. set_default
    // changes the control and not the record, so the word keeps its value until a reset. The
    // control's upper limit is 16, which a larger array would exceed with its last defaults.
    for (std::size_t n = 0; n < input.size(); ++n)
        input[n].input_number.set_default(static_cast<std::int32_t>(n + 1));
}

// The array stands in the list as one entry, so a change of controlled_inputs needs no change
// here.
auto CVX_Input_Ctrl::members() { return members_of<&CVX_Input_Ctrl::input, &CVX_Input_Ctrl::renumbering_on>(*this); }

void CVX_Input_Ctrl::restore_defaults() { restore_list(members()); }

void CVX_Input_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_Input_Ctrl", members()); }

// ---------------------------------------------------------------------------
// Outputs

CVX_Aux_Ctrl::CVX_Aux_Ctrl(outputs_section* o)
    : aux_source(make_array<CInt_Control, 4>([o](std::size_t i) { return int_ctl(&o->aux_source[i], 22, 0, 24); }))
{}

// Four controls, each with default 22 and limits 0 to 24. The element count is given in the
// constructor's make_array and has to agree with the array member and with the record's
// aux_source.
auto CVX_Aux_Ctrl::members() { return members_of<&CVX_Aux_Ctrl::aux_source>(*this); }

void CVX_Aux_Ctrl::restore_defaults() { restore_list(members()); }

void CVX_Aux_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_Aux_Ctrl", members()); }

namespace {
// Indexed by the label's position, so it needs one entry for each of the four label_source
// controls: label 0 starts at 23 and label 3 at 19. Each entry has to lie within the 0 to 25
// limits given in the constructor.
constexpr std::int32_t label_source_defaults[4] = {23, 22, 21, 19};
}

CVX_Multi_Image_Ctrl::CVX_Multi_Image_Ctrl(::multi_image* m)
    : layout(int_ctl(&m->layout, 3, 0, 17)), label_source(make_array<CInt_Control, 4>([m](std::size_t i) {
          // The default depends on i while the limits do not, so it comes from the table during
          // construction and no set_default pass is needed afterwards.
          return int_ctl(&m->label_source[i], label_source_defaults[i], 0, 25);
      })),
      label_flag(int_ctl(&m->label_flag, 0, 0, 1)), source_numbers(int_ctl(&m->source_numbers, 0, 0, 1)),
      input_status(int_ctl(&m->input_status, 0, 0, 2)), swap_large(int_ctl(&m->swap_large, 0, 0, 1))
{}

auto CVX_Multi_Image_Ctrl::members()
{
    return members_of<&CVX_Multi_Image_Ctrl::layout, &CVX_Multi_Image_Ctrl::label_source,
                      &CVX_Multi_Image_Ctrl::label_flag, &CVX_Multi_Image_Ctrl::source_numbers,
                      &CVX_Multi_Image_Ctrl::input_status, &CVX_Multi_Image_Ctrl::swap_large>(*this);
}

void CVX_Multi_Image_Ctrl::restore_defaults() { restore_list(members()); }

void CVX_Multi_Image_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_Multi_Image_Ctrl", members()); }

// The upper limit is 28 here and 24 for the aux outputs: a value of 26 is in range for an SDI
// output and out of range for an aux output. Keep the two limits apart when changing either.
CVX_SDI_Out_Ctrl::CVX_SDI_Out_Ctrl(outputs_section* o)
    : sdi_source(make_array<CInt_Control, 2>([o](std::size_t i) { return int_ctl(&o->sdi_source[i], 22, 0, 28); }))
{}

auto CVX_SDI_Out_Ctrl::members() { return members_of<&CVX_SDI_Out_Ctrl::sdi_source>(*this); }

void CVX_SDI_Out_Ctrl::restore_defaults() { restore_list(members()); }

void CVX_SDI_Out_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_SDI_Out_Ctrl", members()); }

// The default source, 28, is also the upper limit. Anyone lowering the limit has to pick a new
// default too, since set_int and reset_to_default store a value without limiting it.
CVX_HDMI_Out::CVX_HDMI_Out(hdmi_output* h) : source(int_ctl(&h->source, 28, 0, 28)), mode(int_ctl(&h->mode, 0, 0, 1)) {}

auto CVX_HDMI_Out::members() { return members_of<&CVX_HDMI_Out::source, &CVX_HDMI_Out::mode>(*this); }

void CVX_HDMI_Out::restore_defaults() { restore_list(members()); }

void CVX_HDMI_Out::visit(control_visitor& v) { visit_list(v, "CVX_HDMI_Out", members()); }

// The three outputs have a sub-record each, but hdmi_colour_mode is a single word of the section
// and applies to the group as a whole, so it is bound here and not in CVX_HDMI_Out.
CVX_HDMI_Out_Ctrl::CVX_HDMI_Out_Ctrl(outputs_section* o)
    : hdmi_out(make_array<CVX_HDMI_Out, 3>([o](std::size_t i) { return CVX_HDMI_Out(&o->hdmi_out[i]); })),
      hdmi_colour_mode(int_ctl(&o->hdmi_colour_mode, 0, 0, 2))
{}

auto CVX_HDMI_Out_Ctrl::members()
{
    return members_of<&CVX_HDMI_Out_Ctrl::hdmi_out, &CVX_HDMI_Out_Ctrl::hdmi_colour_mode>(*this);
}

void CVX_HDMI_Out_Ctrl::restore_defaults() { restore_list(members()); }

void CVX_HDMI_Out_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_HDMI_Out_Ctrl", members()); }

// hold_fields may be 0, but pulse_fields starts at 1 and has 1 as its lower limit, so zero is not
// a value within its range.
CVX_GPI_Out_Ctrl::CVX_GPI_Out_Ctrl(gpi_output* g)
    : enable(int_ctl(&g->enable, 0, 0, 1)), latch_mode(int_ctl(&g->latch_mode, 0, 0, 1)),
      trigger_source(int_ctl(&g->trigger_source, 0, 0, 16)), hold_fields(int_ctl(&g->hold_fields, 0, 0, 99)),
      pulse_fields(int_ctl(&g->pulse_fields, 1, 1, 9))
{}

auto CVX_GPI_Out_Ctrl::members()
{
    return members_of<&CVX_GPI_Out_Ctrl::enable, &CVX_GPI_Out_Ctrl::latch_mode, &CVX_GPI_Out_Ctrl::trigger_source,
                      &CVX_GPI_Out_Ctrl::hold_fields, &CVX_GPI_Out_Ctrl::pulse_fields>(*this);
}

void CVX_GPI_Out_Ctrl::restore_defaults() { restore_list(members()); }

void CVX_GPI_Out_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_GPI_Out_Ctrl", members()); }

// aux, sdi_out and hdmi_out receive the whole section because their words lie directly in it.
// multi_image and gpi_out receive the address of their own sub-record.
CVX_Output_Ctrl::CVX_Output_Ctrl(outputs_section* o)
    : aux(o), multi_image(make_array<CVX_Multi_Image_Ctrl, 2>(
                  [o](std::size_t i) { return CVX_Multi_Image_Ctrl(&o->multi_image[i]); })),
      sdi_out(o), hdmi_out(o), gpi_out(&o->gpi_out), tally_output_mode(int_ctl(&o->tally_output_mode, 0, 0, 1))
{}

auto CVX_Output_Ctrl::members()
{
    return members_of<&CVX_Output_Ctrl::aux, &CVX_Output_Ctrl::multi_image, &CVX_Output_Ctrl::sdi_out,
                      &CVX_Output_Ctrl::hdmi_out, &CVX_Output_Ctrl::gpi_out, &CVX_Output_Ctrl::tally_output_mode>(
        *this);
}

void CVX_Output_Ctrl::restore_defaults() { restore_list(members()); }

void CVX_Output_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_Output_Ctrl", members()); }

// ---------------------------------------------------------------------------
// Audio

namespace {
// Gives the audio section's level controls one shared default, range and format. CVX_Input_Audio
// spells out the same -60 to 24 range itself, so a change here does not reach the input levels.
// Returning by value works for a non-copyable control because the result is constructed in place.
CFloat_Control level_ctl(float* w) { return float_ctl(w, fmt_db, 0.0f, -60.0f, 24.0f); }
// The delay counterpart: 0 to 340 with default 0. The input delay repeats these numbers in its own
// constructor and has to be changed separately.
CInt_Control delay_ctl(std::int32_t* w) { return int_ctl(w, 0, 0, 340, fmt_ms); }
}  // namespace

// Several switches start at 1: both audio modes, master_audio and the output_enable and
// hdmi_audio_on arrays. A restore therefore turns these on, while routing_option and the two
// audio_flag controls go to 0. dsp_mode has its default at its lower limit.
CVX_Audio_Ctrl::CVX_Audio_Ctrl(audio_section* a)
    : programme_audio_mode(int_ctl(&a->programme_audio_mode, 1, 0, 1)),
      aux_audio_mode(int_ctl(&a->aux_audio_mode, 1, 0, 1)), audio_flag_2(int_ctl(&a->audio_flag_2, 0, 0, 1)),
      master_audio(int_ctl(&a->master_audio, 1, 0, 1)),
      dsp_mode(int_ctl(&a->dsp_mode, audio_dsp_by_standard, audio_dsp_by_standard, audio_dsp_mode_1)),
      programme_transition_law(int_ctl(&a->programme_transition_law, 1, 0, 3)),
      routing_option(int_ctl(&a->routing_option, 0, 0, 1)), audio_flag_7(int_ctl(&a->audio_flag_7, 0, 0, 1)),
      programme_level(level_ctl(&a->programme_level)), programme_delay(delay_ctl(&a->programme_delay)),
      aux_level(level_ctl(&a->aux_level)), aux_delay(delay_ctl(&a->aux_delay)),
      level(make_array<CFloat_Control, 12>([a](std::size_t i) { return level_ctl(&a->level[i]); })),
      delay(make_array<CInt_Control, 12>([a](std::size_t i) { return delay_ctl(&a->delay[i]); })),
      output_enable(make_array<CInt_Control, 6>([a](std::size_t i) { return int_ctl(&a->output_enable[i], 1, 0, 1); })),
      hdmi_audio_on(make_array<CInt_Control, 3>([a](std::size_t i) { return int_ctl(&a->hdmi_audio_on[i], 1, 0, 1); }))
{}

auto CVX_Audio_Ctrl::members()
{
    // Single controls and arrays are mixed freely. Nothing is marked kept, so a restore covers the
    // routing and enable words as well as the levels and delays.
    return members_of<&CVX_Audio_Ctrl::programme_audio_mode, &CVX_Audio_Ctrl::aux_audio_mode,
                      &CVX_Audio_Ctrl::audio_flag_2, &CVX_Audio_Ctrl::master_audio, &CVX_Audio_Ctrl::dsp_mode,
                      &CVX_Audio_Ctrl::programme_transition_law, &CVX_Audio_Ctrl::routing_option,
                      &CVX_Audio_Ctrl::audio_flag_7, &CVX_Audio_Ctrl::programme_level, &CVX_Audio_Ctrl::programme_delay,
                      &CVX_Audio_Ctrl::aux_level, &CVX_Audio_Ctrl::aux_delay, &CVX_Audio_Ctrl::level,
                      &CVX_Audio_Ctrl::delay, &CVX_Audio_Ctrl::output_enable, &CVX_Audio_Ctrl::hdmi_audio_on>(*this);
}

void CVX_Audio_Ctrl::restore_defaults() { restore_list(members()); }

void CVX_Audio_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_Audio_Ctrl", members()); }

// ---------------------------------------------------------------------------
// Transitions

CVX_Transition_Engine::CVX_Transition_Engine(transition_engine* e)
    : cycle_count(int_ctl(&e->cycle_count, 0, 0, 200)), rate(int_ctl(&e->rate, 12, 0, 9999)),
      direction(int_ctl(&e->direction, 0, 0, 1)), end_mode(int_ctl(&e->end_mode, 0, 0, 3)),
      state(int_ctl(&e->state, 0, 0, 4)), command(int_ctl(&e->command, 0, 0, 8))
{}

// No entry is kept, so a restore puts state, command and cycle_count back to 0 along with the
// settings. It acts on the running words of the engine, not just on its configuration.
auto CVX_Transition_Engine::members()
{
    return members_of<&CVX_Transition_Engine::cycle_count, &CVX_Transition_Engine::rate,
                      &CVX_Transition_Engine::direction, &CVX_Transition_Engine::end_mode,
                      &CVX_Transition_Engine::state, &CVX_Transition_Engine::command>(*this);
}

void CVX_Transition_Engine::restore_defaults() { restore_list(members()); }

void CVX_Transition_Engine::visit(control_visitor& v) { visit_list(v, "CVX_Transition_Engine", members()); }

// The engines are built alike with rate default 12; the body then sets the rates by position,
// because an engine does not know which of the three it is.
CVX_Transition_Ctrl::CVX_Transition_Ctrl(transitions_section* t)
    : engine(make_array<CVX_Transition_Engine, 3>([t](std::size_t i) { return CVX_Transition_Engine(&t->engine[i]); }))
{
    // Half a second at 25 frames for the bank and downstream engines, two
    // seconds for fade to black.
    engine[0].rate.set_default(12);
    // 12 frames at 25 frames a second are 0.48 s, the nearest whole count below half a second. The
    // value equals the constructor's default; stating it keeps this engine independent of a change
    // there.
    engine[1].rate.set_default(12);
    // 50 / 25 = 2 s. Without this line the constructor's 12 would make a restored fade to black
    // last about half a second.
    engine[2].rate.set_default(50);
}

auto CVX_Transition_Ctrl::members() { return members_of<&CVX_Transition_Ctrl::engine>(*this); }

void CVX_Transition_Ctrl::restore_defaults() { restore_list(members()); }

void CVX_Transition_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_Transition_Ctrl", members()); }

// ---------------------------------------------------------------------------
// Files

CVX_Mem_Flags::CVX_Mem_Flags(memory_command_block* m)
    : load_options(make_array<CInt_Control, 10>([m](std::size_t i) { return int_ctl(&m->load_options[i], 0, 0, 1); }))
{}

auto CVX_Mem_Flags::members() { return members_of<&CVX_Mem_Flags::load_options>(*this); }

void CVX_Mem_Flags::restore_defaults() { restore_list(members()); }

void CVX_Mem_Flags::visit(control_visitor& v) { visit_list(v, "CVX_Mem_Flags", members()); }

// The words must be bound at their own addresses in the block: CInt_Control asks command_words
// about the address on each load and store, and a store to a watched word becomes a request
// instead of a plain write. flags gets the same block, because the load options lie inside it.
CVX_Mem_Ctrl::CVX_Mem_Ctrl(memory_command_block* m)
    : number(int_ctl(&m->number, 1, 1, 999)), command(int_ctl(&m->command, 0, 0, 3)), busy(int_ctl(&m->busy, 0, 0, 2)),
      result(int_ctl(&m->result, 0, 0, 4)), change_count(int_ctl(&m->change_count, 0, 0, 10000)), flags(m),
      force_full_load(int_ctl(&m->force_full_load, 0, 0, 1)), auto_save_pending(int_ctl(&m->auto_save_pending, 0, 0, 1))
{}

// The load options are the operator's recall choice: a restore keeps them.
auto CVX_Mem_Ctrl::members()
{
    // kept is applied to flags as a whole, since CVX_Mem_Flags would reset its ten options if its
    // own restore were called. change_count is kept as well, so a restore does not make the count
    // jump back to 0.
    return members_of<&CVX_Mem_Ctrl::number, &CVX_Mem_Ctrl::command, &CVX_Mem_Ctrl::busy, &CVX_Mem_Ctrl::result,
                      kept<&CVX_Mem_Ctrl::change_count>, kept<&CVX_Mem_Ctrl::flags>, &CVX_Mem_Ctrl::force_full_load,
                      &CVX_Mem_Ctrl::auto_save_pending>(*this);
}

void CVX_Mem_Ctrl::restore_defaults() { restore_list(members()); }

void CVX_Mem_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_Mem_Ctrl", members()); }

// The part that the still, clip, logo and animated logo blocks have in common. The four numbers
// are what differs between them: the defaults of number and buffer, and the upper limits of buffer
// and command. The lower limits are 0 throughout.
media_block_controls::media_block_controls(media_command_block* b, std::int32_t number_default,
                                           std::int32_t buffer_default, std::int32_t buffer_max,
                                           std::int32_t command_max)
    : number(int_ctl(&b->number, number_default, 0, 999)), buffer(int_ctl(&b->buffer, buffer_default, 0, buffer_max)),
      command(int_ctl(&b->command, 0, 0, command_max)), busy(int_ctl(&b->busy, 0, 0, 2)),
      result(int_ctl(&b->result, 0, 0, 4)), change_count(int_ctl(&b->change_count, 0, 0, 10000))
{}

// Requesters compare change counts to notice new files: never restored.
auto media_block_controls::members()
{
    return members_of<&media_block_controls::number, &media_block_controls::buffer, &media_block_controls::command,
                      &media_block_controls::busy, &media_block_controls::result,
                      kept<&media_block_controls::change_count>>(*this);
}

void media_block_controls::restore_defaults() { restore_list(members()); }

// Part of its block's group: no group of its own.
void media_block_controls::visit(control_visitor& v) { walk_list(v, members()); }

// In parameter order: number defaults to 1, buffer defaults to 8 with a maximum of 10, and command
// goes up to 4. The other three media blocks use 0, 0, 5 and 3.
CVX_Still_Ctrl::CVX_Still_Ctrl(media_command_block* b) : block(b, 1, 8, 10, 4) {}

auto CVX_Still_Ctrl::members() { return members_of<&CVX_Still_Ctrl::block>(*this); }

void CVX_Still_Ctrl::restore_defaults() { restore_list(members()); }

void CVX_Still_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_Still_Ctrl", members()); }

// Two records are needed: the common command block, and the load points that hold progress, in,
// out and cue.
CVX_Clip_Ctrl::CVX_Clip_Ctrl(media_command_block* b, media_load_points* p)
    : block(b, 0, 0, 5, 3), progress(int_ctl(&p->progress, 0, 0, 999)), in(int_ctl(&p->in, 0, 0, 999)),
      out(int_ctl(&p->out, 0, 0, 999)), cue(int_ctl(&p->cue, 0, 0, 999))
{}

auto CVX_Clip_Ctrl::members()
{
    return members_of<&CVX_Clip_Ctrl::block, &CVX_Clip_Ctrl::progress, &CVX_Clip_Ctrl::in, &CVX_Clip_Ctrl::out,
                      &CVX_Clip_Ctrl::cue>(*this);
}

void CVX_Clip_Ctrl::restore_defaults() { restore_list(members()); }

void CVX_Clip_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_Clip_Ctrl", members()); }

// A logo has progress but no in, out or cue, so it takes the address of that single word instead
// of a load points record.
CVX_Logo_Ctrl::CVX_Logo_Ctrl(media_command_block* b, std::int32_t* progress_word)
    : block(b, 0, 0, 5, 3), progress(int_ctl(progress_word, 0, 0, 999))
{}

auto CVX_Logo_Ctrl::members() { return members_of<&CVX_Logo_Ctrl::block, &CVX_Logo_Ctrl::progress>(*this); }

void CVX_Logo_Ctrl::restore_defaults() { restore_list(members()); }

void CVX_Logo_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_Logo_Ctrl", members()); }

// Built with the same numbers as the clip block, over its own command block and load points.
CVX_Ani_Logo_Ctrl::CVX_Ani_Logo_Ctrl(media_command_block* b, media_load_points* p)
    : block(b, 0, 0, 5, 3), progress(int_ctl(&p->progress, 0, 0, 999)), in(int_ctl(&p->in, 0, 0, 999)),
      out(int_ctl(&p->out, 0, 0, 999)), cue(int_ctl(&p->cue, 0, 0, 999))
{}

auto CVX_Ani_Logo_Ctrl::members()
{
    return members_of<&CVX_Ani_Logo_Ctrl::block, &CVX_Ani_Logo_Ctrl::progress, &CVX_Ani_Logo_Ctrl::in,
                      &CVX_Ani_Logo_Ctrl::out, &CVX_Ani_Logo_Ctrl::cue>(*this);
}

void CVX_Ani_Logo_Ctrl::restore_defaults() { restore_list(members()); }

void CVX_Ani_Logo_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_Ani_Logo_Ctrl", members()); }

// Pairs each media block with its companion words. Clip and animated logo use the same record
// types, so swapping their arguments would compile and bind the controls to the wrong words.
CVX_File_Ctrl::CVX_File_Ctrl(files_section* f)
    : mem(&f->memory), still(&f->still), clip(&f->clip, &f->clip_points), logo(&f->logo, &f->logo_progress),
      ani_logo(&f->ani_logo, &f->ani_logo_points)
{}

auto CVX_File_Ctrl::members()
{
    return members_of<&CVX_File_Ctrl::mem, &CVX_File_Ctrl::still, &CVX_File_Ctrl::clip, &CVX_File_Ctrl::logo,
                      &CVX_File_Ctrl::ani_logo>(*this);
}

void CVX_File_Ctrl::restore_defaults() { restore_list(members()); }

void CVX_File_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_File_Ctrl", members()); }
