// The rows of the ten menu pages, for every model and condition.
#include "menu/menu_page_rows.h"
#include "board/console_lines.h"
#include "menu/menu_action_button.h"
#include "menu/info_panels.h"

#include <cstdio>

#include "state/video_standards.h"

namespace menu_pages {
namespace {

// Each list ends with an entry of caption none.
namespace entries {
// clang-format off
const selection_entry transition_types[] = {
    {menu_text::mix, 0, 0}, {menu_text::wipe, 0, 1}, {menu_text::clip, 0, 2}, {menu_text::push, 0, 3},
    {menu_text::none, 0, 0}};
// The last number of an entry is the value the bound word holds. Here it is also the index
// keyer_offset() looks up: 0 to 3 are M/E 1's keyers, 4 and 5 the downstream ones. Renumbering an
// entry makes the keyer pages edit another keyer; moving an entry within the list does not.
const selection_entry keyers[] = {
    {menu_text::key_1, 0, 0}, {menu_text::key_2, 0, 1}, {menu_text::key_3, 0, 2}, {menu_text::key_4, 0, 3},
    {menu_text::dsk_1, 0, 4}, {menu_text::dsk_2, 0, 5}, {menu_text::none, 0, 0}};
// The numbers are shared with key_modes_downstream, so a mode means the same whichever of the two
// lists a keyer gets.
const selection_entry key_modes[] = {
    {menu_text::linear, 0, 0}, {menu_text::luma, 0, 1}, {menu_text::chroma, 0, 2}, {menu_text::preset, 0, 3},
    {menu_text::none, 0, 0}};
// Offered for M/E 1's four keyers alone; build_keyer() gives the others key_types_downstream,
// which has no picture-in-picture entry.
const selection_entry key_types[] = {
    {menu_text::self_key, 0, 0}, {menu_text::ext_key, 0, 1}, {menu_text::pinp, 0, 2}, {menu_text::none, 0, 0}};
const selection_entry off_on[] = {
    {menu_text::off, 0, 0}, {menu_text::on, 0, 1}, {menu_text::none, 0, 0}};
// Source numbers do not follow the display order: the stills are 19 and 20, flex is 21, and the
// mattes, shown last, are 17 and 18. The same numbers stand for the same sources in the link and
// output lists, so a new source needs one number across them.
const selection_entry keyer_sources[] = {
    {menu_text::black, 0, 0}, {menu_text::input_1, 0, 1}, {menu_text::input_2, 0, 2},
    {menu_text::input_3, 0, 3}, {menu_text::input_4, 0, 4}, {menu_text::input_5, 0, 5},
    {menu_text::input_6, 0, 6}, {menu_text::input_7, 0, 7}, {menu_text::input_8, 0, 8},
    {menu_text::input_9, 0, 9}, {menu_text::input_10, 0, 10}, {menu_text::input_11, 0, 11},
    {menu_text::input_12, 0, 12}, {menu_text::still_1, 0, 19}, {menu_text::still_2, 0, 20},
    {menu_text::flex_src, 0, 21}, {menu_text::matte_1, 0, 17}, {menu_text::matte_2, 0, 18},
    {menu_text::none, 0, 0}};
// Bound to word::decimal_display, so choosing fine stores 1 and makes build_context::decimal()
// true, which in turn picks the narrow captions on the picture-in-picture page.
const selection_entry value_steps[] = {
    {menu_text::normal, 0, 0}, {menu_text::fine, 0, 1}, {menu_text::none, 0, 0}};
// The first six entries match the keyers list; 6 and 7 add M/E 2's keyers.
// checked_keyer_selection() keeps 6 and 7 out of the stored word while the shorter list is in use.
const selection_entry keyers_with_me2[] = {
    {menu_text::key_1, 0, 0}, {menu_text::key_2, 0, 1}, {menu_text::key_3, 0, 2}, {menu_text::key_4, 0, 3},
    {menu_text::dsk_1, 0, 4}, {menu_text::dsk_2, 0, 5}, {menu_text::me2_key_1, 0, 6},
    {menu_text::me2_key_2, 0, 7}, {menu_text::none, 0, 0}};
// Used by the larger models after the conversion. Flex 1 keeps number 21, which the one-flex list
// shows as flex_src, so a stored choice of 21 stays valid when the lists change over. The second
// flex source is 30, not 22, because 22 is already the programme output in output_sources.
const selection_entry keyer_sources_two_flex[] = {
    {menu_text::black, 0, 0}, {menu_text::input_1, 0, 1}, {menu_text::input_2, 0, 2},
    {menu_text::input_3, 0, 3}, {menu_text::input_4, 0, 4}, {menu_text::input_5, 0, 5},
    {menu_text::input_6, 0, 6}, {menu_text::input_7, 0, 7}, {menu_text::input_8, 0, 8},
    {menu_text::input_9, 0, 9}, {menu_text::input_10, 0, 10}, {menu_text::input_11, 0, 11},
    {menu_text::input_12, 0, 12}, {menu_text::still_1, 0, 19}, {menu_text::still_2, 0, 20},
    {menu_text::flex_1, 0, 21}, {menu_text::flex_2, 0, 30}, {menu_text::matte_1, 0, 17},
    {menu_text::matte_2, 0, 18}, {menu_text::none, 0, 0}};
// The small model has inputs 1 to 8 and one flex source, so 9 to 12 and 30 are left out. The
// remaining numbers equal those of the larger lists, and the same list serves before and after the
// conversion.
const selection_entry keyer_sources_small[] = {
    {menu_text::black, 0, 0}, {menu_text::input_1, 0, 1}, {menu_text::input_2, 0, 2},
    {menu_text::input_3, 0, 3}, {menu_text::input_4, 0, 4}, {menu_text::input_5, 0, 5},
    {menu_text::input_6, 0, 6}, {menu_text::input_7, 0, 7}, {menu_text::input_8, 0, 8},
    {menu_text::still_1, 0, 19}, {menu_text::still_2, 0, 20}, {menu_text::flex_1, 0, 21},
    {menu_text::matte_1, 0, 17}, {menu_text::matte_2, 0, 18}, {menu_text::none, 0, 0}};
// Chroma is left out, which is why preset stays 3 and leaves a gap at 2. Closing the gap would
// make a downstream keyer's preset read as chroma. build_chroma() follows the same rule and shows
// no chroma rows for the downstream keyers.
const selection_entry key_modes_downstream[] = {
    {menu_text::linear, 0, 0}, {menu_text::luma, 0, 1}, {menu_text::preset, 0, 3}, {menu_text::none, 0, 0}};
// Despite the name, M/E 2's keyers get this list too, since build_keyer() offers the full
// key_types to selections 0 to 3 alone.
const selection_entry key_types_downstream[] = {
    {menu_text::self_key, 0, 0}, {menu_text::ext_key, 0, 1}, {menu_text::none, 0, 0}};
// For rows that belong to a flex source itself, and for M/E 2's keyers on the keyer page. Neither
// 21 nor 30 appears, so these rows offer no flex source as an input.
const selection_entry sources_without_flex[] = {
    {menu_text::black, 0, 0}, {menu_text::input_1, 0, 1}, {menu_text::input_2, 0, 2},
    {menu_text::input_3, 0, 3}, {menu_text::input_4, 0, 4}, {menu_text::input_5, 0, 5},
    {menu_text::input_6, 0, 6}, {menu_text::input_7, 0, 7}, {menu_text::input_8, 0, 8},
    {menu_text::input_9, 0, 9}, {menu_text::input_10, 0, 10}, {menu_text::input_11, 0, 11},
    {menu_text::input_12, 0, 12}, {menu_text::still_1, 0, 19}, {menu_text::still_2, 0, 20},
    {menu_text::matte_1, 0, 17}, {menu_text::matte_2, 0, 18}, {menu_text::none, 0, 0}};
const selection_entry sources_without_flex_small[] = {
    {menu_text::black, 0, 0}, {menu_text::input_1, 0, 1}, {menu_text::input_2, 0, 2},
    {menu_text::input_3, 0, 3}, {menu_text::input_4, 0, 4}, {menu_text::input_5, 0, 5},
    {menu_text::input_6, 0, 6}, {menu_text::input_7, 0, 7}, {menu_text::input_8, 0, 8},
    {menu_text::still_1, 0, 19}, {menu_text::still_2, 0, 20}, {menu_text::matte_1, 0, 17},
    {menu_text::matte_2, 0, 18}, {menu_text::none, 0, 0}};
// Here 0 means off, where the keyer source lists use 0 for black. The inputs, stills and flex keep
// their usual numbers, and the mattes are not offered.
const selection_entry link_sources[] = {
    {menu_text::off, 0, 0}, {menu_text::input_1, 0, 1}, {menu_text::input_2, 0, 2}, {menu_text::input_3, 0, 3},
    {menu_text::input_4, 0, 4}, {menu_text::input_5, 0, 5}, {menu_text::input_6, 0, 6},
    {menu_text::input_7, 0, 7}, {menu_text::input_8, 0, 8}, {menu_text::input_9, 0, 9},
    {menu_text::input_10, 0, 10}, {menu_text::input_11, 0, 11}, {menu_text::input_12, 0, 12},
    {menu_text::still_1, 0, 19}, {menu_text::still_2, 0, 20}, {menu_text::flex_src, 0, 21},
    {menu_text::none, 0, 0}};
const selection_entry link_sources_two_flex[] = {
    {menu_text::off, 0, 0}, {menu_text::input_1, 0, 1}, {menu_text::input_2, 0, 2}, {menu_text::input_3, 0, 3},
    {menu_text::input_4, 0, 4}, {menu_text::input_5, 0, 5}, {menu_text::input_6, 0, 6},
    {menu_text::input_7, 0, 7}, {menu_text::input_8, 0, 8}, {menu_text::input_9, 0, 9},
    {menu_text::input_10, 0, 10}, {menu_text::input_11, 0, 11}, {menu_text::input_12, 0, 12},
    {menu_text::still_1, 0, 19}, {menu_text::still_2, 0, 20}, {menu_text::flex_1, 0, 21},
    {menu_text::flex_2, 0, 30}, {menu_text::none, 0, 0}};
const selection_entry link_sources_small[] = {
    {menu_text::off, 0, 0}, {menu_text::input_1, 0, 1}, {menu_text::input_2, 0, 2}, {menu_text::input_3, 0, 3},
    {menu_text::input_4, 0, 4}, {menu_text::input_5, 0, 5}, {menu_text::input_6, 0, 6},
    {menu_text::input_7, 0, 7}, {menu_text::input_8, 0, 8}, {menu_text::still_1, 0, 19},
    {menu_text::still_2, 0, 20}, {menu_text::flex_src, 0, 21}, {menu_text::none, 0, 0}};
// Differs from link_sources_small in one caption: 21 reads flex_1 rather than flex_src.
// build_chroma() picks this list once the conversion is done.
const selection_entry link_sources_small_flex_1[] = {
    {menu_text::off, 0, 0}, {menu_text::input_1, 0, 1}, {menu_text::input_2, 0, 2}, {menu_text::input_3, 0, 3},
    {menu_text::input_4, 0, 4}, {menu_text::input_5, 0, 5}, {menu_text::input_6, 0, 6},
    {menu_text::input_7, 0, 7}, {menu_text::input_8, 0, 8}, {menu_text::still_1, 0, 19},
    {menu_text::still_2, 0, 20}, {menu_text::flex_1, 0, 21}, {menu_text::none, 0, 0}};
// The numbers are indexes into pinp_offset(): 0 to 3 are the programme output's tiles and 4 to 7
// the boxes of flex source 1. A new entry here needs a matching one in that table.
const selection_entry pinp_tiles[] = {
    {menu_text::key_1, 0, 0}, {menu_text::key_2, 0, 1}, {menu_text::key_3, 0, 2}, {menu_text::key_4, 0, 3},
    {menu_text::flex_box_1, 0, 4}, {menu_text::flex_box_2, 0, 5}, {menu_text::flex_box_3, 0, 6},
    {menu_text::flex_box_4, 0, 7}, {menu_text::none, 0, 0}};
// The captions carry the style numbers, and the numbers have gaps (8 is followed by 10, 14 by 19).
// Code that tests a style must compare the number and not the position in this list, as
// border_with_second_colour() does.
const selection_entry border_styles[] = {
    {menu_text::no_border, 0, 0}, {menu_text::style_1, 0, 1}, {menu_text::style_2, 0, 2},
    {menu_text::style_3, 0, 3}, {menu_text::style_4, 0, 4}, {menu_text::style_5, 0, 5},
    {menu_text::style_6, 0, 6}, {menu_text::style_7, 0, 7}, {menu_text::style_8, 0, 8},
    {menu_text::style_10, 0, 10}, {menu_text::style_11, 0, 11}, {menu_text::style_12, 0, 12},
    {menu_text::style_13, 0, 13}, {menu_text::style_14, 0, 14}, {menu_text::style_19, 0, 19},
    {menu_text::style_20, 0, 20}, {menu_text::none, 0, 0}};
// Counts from 0, and build_flex() tests the word against 1 for the second source. These are
// positions of flex sources, not the source numbers 21 and 30.
const selection_entry flex_sources[] = {
    {menu_text::flex_1, 0, 0}, {menu_text::flex_2, 0, 1}, {menu_text::none, 0, 0}};
// Counts from 0 because input_offset() multiplies the number by the slot size: input_3 is stored
// as 2. The input_numbers list is different and stores input_3 as 3.
const selection_entry inputs[] = {
    {menu_text::input_1, 0, 0}, {menu_text::input_2, 0, 1}, {menu_text::input_3, 0, 2},
    {menu_text::input_4, 0, 3}, {menu_text::input_5, 0, 4}, {menu_text::input_6, 0, 5},
    {menu_text::input_7, 0, 6}, {menu_text::input_8, 0, 7}, {menu_text::input_9, 0, 8},
    {menu_text::input_10, 0, 9}, {menu_text::input_11, 0, 10}, {menu_text::input_12, 0, 11},
    {menu_text::none, 0, 0}};
const selection_entry presence_modes[] = {
    {menu_text::live, 0, 0}, {menu_text::freeze, 0, 1}, {menu_text::still, 0, 2}, {menu_text::none, 0, 0}};
// Zoom is 4 here and in hdmi_modes_with_convert, where convert takes 3. The numbers must agree
// between the two lists because build_inputs() picks one of them by input but tests the stored
// mode in a single way.
const selection_entry hdmi_modes[] = {
    {menu_text::off, 0, 0}, {menu_text::zoom_mode, 0, 4}, {menu_text::none, 0, 0}};
// Counts from 1, with 0 left for off. Do not swap it with the inputs list, in which 0 is input 1.
const selection_entry input_numbers[] = {
    {menu_text::off, 0, 0}, {menu_text::input_1, 0, 1}, {menu_text::input_2, 0, 2}, {menu_text::input_3, 0, 3},
    {menu_text::input_4, 0, 4}, {menu_text::input_5, 0, 5}, {menu_text::input_6, 0, 6},
    {menu_text::input_7, 0, 7}, {menu_text::input_8, 0, 8}, {menu_text::input_9, 0, 9},
    {menu_text::input_10, 0, 10}, {menu_text::input_11, 0, 11}, {menu_text::input_12, 0, 12},
    {menu_text::none, 0, 0}};
// External is 13, after the twelve inputs, though it is shown second. That leaves input n stored
// as plain n, and the small model's list keeps 13 as well although it stops at input 8.
const selection_entry audio_sources[] = {
    {menu_text::follow, 0, 0}, {menu_text::external, 0, 13}, {menu_text::input_1, 0, 1},
    {menu_text::input_2, 0, 2}, {menu_text::input_3, 0, 3}, {menu_text::input_4, 0, 4},
    {menu_text::input_5, 0, 5}, {menu_text::input_6, 0, 6}, {menu_text::input_7, 0, 7},
    {menu_text::input_8, 0, 8}, {menu_text::input_9, 0, 9}, {menu_text::input_10, 0, 10},
    {menu_text::input_11, 0, 11}, {menu_text::input_12, 0, 12}, {menu_text::none, 0, 0}};
const selection_entry inputs_small[] = {
    {menu_text::input_1, 0, 0}, {menu_text::input_2, 0, 1}, {menu_text::input_3, 0, 2},
    {menu_text::input_4, 0, 3}, {menu_text::input_5, 0, 4}, {menu_text::input_6, 0, 5},
    {menu_text::input_7, 0, 6}, {menu_text::input_8, 0, 7}, {menu_text::none, 0, 0}};
const selection_entry input_numbers_small[] = {
    {menu_text::off, 0, 0}, {menu_text::input_1, 0, 1}, {menu_text::input_2, 0, 2}, {menu_text::input_3, 0, 3},
    {menu_text::input_4, 0, 4}, {menu_text::input_5, 0, 5}, {menu_text::input_6, 0, 6},
    {menu_text::input_7, 0, 7}, {menu_text::input_8, 0, 8}, {menu_text::none, 0, 0}};
const selection_entry audio_sources_small[] = {
    {menu_text::follow, 0, 0}, {menu_text::external, 0, 13}, {menu_text::input_1, 0, 1},
    {menu_text::input_2, 0, 2}, {menu_text::input_3, 0, 3}, {menu_text::input_4, 0, 4},
    {menu_text::input_5, 0, 5}, {menu_text::input_6, 0, 6}, {menu_text::input_7, 0, 7},
    {menu_text::input_8, 0, 8}, {menu_text::none, 0, 0}};
const selection_entry hdmi_modes_with_convert[] = {
    {menu_text::off, 0, 0}, {menu_text::zoom_mode, 0, 4}, {menu_text::convert, 0, 3}, {menu_text::none, 0, 0}};
// The outputs can carry signals the keyer lists do not offer, numbered 22 to 29. Inputs, stills
// and flex keep the numbers they have in the keyer lists.
const selection_entry output_sources[] = {
    {menu_text::mv_1, 0, 28}, {menu_text::mv_2, 0, 29}, {menu_text::pgm, 0, 22}, {menu_text::pvw, 0, 23},
    {menu_text::clean, 0, 24}, {menu_text::pgm_2, 0, 26}, {menu_text::pvw_2, 0, 27},
    {menu_text::input_1, 0, 1}, {menu_text::input_2, 0, 2}, {menu_text::input_3, 0, 3},
    {menu_text::input_4, 0, 4}, {menu_text::input_5, 0, 5}, {menu_text::input_6, 0, 6},
    {menu_text::input_7, 0, 7}, {menu_text::input_8, 0, 8}, {menu_text::input_9, 0, 9},
    {menu_text::input_10, 0, 10}, {menu_text::input_11, 0, 11}, {menu_text::input_12, 0, 12},
    {menu_text::still_1, 0, 19}, {menu_text::still_2, 0, 20}, {menu_text::flex_src, 0, 21},
    {menu_text::none, 0, 0}};
const selection_entry hdmi_colour_modes[] = {
    {menu_text::rgb, 0, 0}, {menu_text::yuv_444, 0, 1}, {menu_text::yuv_422, 0, 2}, {menu_text::none, 0, 0}};
// The first two entries agree with off_on; outside is a third state, so this row cannot use the
// plain off_on list.
const selection_entry input_status_modes[] = {
    {menu_text::off, 0, 0}, {menu_text::on, 0, 1}, {menu_text::outside, 0, 2}, {menu_text::none, 0, 0}};
// Counts from 1, and the user layouts follow directly: user_1 is 10 and user_8 is 17. The small
// model's list uses the same user numbers 10 to 13.
const selection_entry multiviewer_layouts[] = {
    {menu_text::layout_1, 0, 1}, {menu_text::layout_2, 0, 2}, {menu_text::layout_3, 0, 3},
    {menu_text::layout_4, 0, 4}, {menu_text::layout_5, 0, 5}, {menu_text::layout_6, 0, 6},
    {menu_text::layout_7, 0, 7}, {menu_text::layout_8, 0, 8}, {menu_text::layout_9, 0, 9},
    {menu_text::user_1, 0, 10}, {menu_text::user_2, 0, 11}, {menu_text::user_3, 0, 12},
    {menu_text::user_4, 0, 13}, {menu_text::user_5, 0, 14}, {menu_text::user_6, 0, 15},
    {menu_text::user_7, 0, 16}, {menu_text::user_8, 0, 17}, {menu_text::none, 0, 0}};
const selection_entry swap_modes[] = {
    {menu_text::swap_normal, 0, 0}, {menu_text::swapped, 0, 1}, {menu_text::none, 0, 0}};
const selection_entry tally_modes[] = {
    {menu_text::normal, 0, 0}, {menu_text::bus_only, 0, 1}, {menu_text::none, 0, 0}};
const selection_entry gpi_latch_modes[] = {
    {menu_text::pulse, 0, 0}, {menu_text::latch, 0, 1}, {menu_text::none, 0, 0}};
// Stores input n as n and has no off entry, because the GPI output has an enable row of its own in
// build_outputs().
const selection_entry gpi_triggers[] = {
    {menu_text::input_1, 0, 1}, {menu_text::input_2, 0, 2}, {menu_text::input_3, 0, 3},
    {menu_text::input_4, 0, 4}, {menu_text::input_5, 0, 5}, {menu_text::input_6, 0, 6},
    {menu_text::input_7, 0, 7}, {menu_text::input_8, 0, 8}, {menu_text::input_9, 0, 9},
    {menu_text::input_10, 0, 10}, {menu_text::input_11, 0, 11}, {menu_text::input_12, 0, 12},
    {menu_text::none, 0, 0}};
// The flex outputs have captions of their own here, flex_1_output and flex_2_output, but the
// numbers are the usual 21 and 30.
const selection_entry output_sources_two_flex[] = {
    {menu_text::mv_1, 0, 28}, {menu_text::mv_2, 0, 29}, {menu_text::pgm, 0, 22}, {menu_text::pvw, 0, 23},
    {menu_text::clean, 0, 24}, {menu_text::pgm_2, 0, 26}, {menu_text::pvw_2, 0, 27},
    {menu_text::input_1, 0, 1}, {menu_text::input_2, 0, 2}, {menu_text::input_3, 0, 3},
    {menu_text::input_4, 0, 4}, {menu_text::input_5, 0, 5}, {menu_text::input_6, 0, 6},
    {menu_text::input_7, 0, 7}, {menu_text::input_8, 0, 8}, {menu_text::input_9, 0, 9},
    {menu_text::input_10, 0, 10}, {menu_text::input_11, 0, 11}, {menu_text::input_12, 0, 12},
    {menu_text::still_1, 0, 19}, {menu_text::still_2, 0, 20}, {menu_text::flex_1_output, 0, 21},
    {menu_text::flex_2_output, 0, 30}, {menu_text::none, 0, 0}};
// Lacks the second multiviewer, inputs 9 to 12 and the second flex output. build_outputs() uses it
// for the small model both before and after the conversion.
const selection_entry output_sources_small[] = {
    {menu_text::mv_1, 0, 28}, {menu_text::pgm, 0, 22}, {menu_text::pvw, 0, 23}, {menu_text::clean, 0, 24},
    {menu_text::pgm_2, 0, 26}, {menu_text::pvw_2, 0, 27}, {menu_text::input_1, 0, 1},
    {menu_text::input_2, 0, 2}, {menu_text::input_3, 0, 3}, {menu_text::input_4, 0, 4},
    {menu_text::input_5, 0, 5}, {menu_text::input_6, 0, 6}, {menu_text::input_7, 0, 7},
    {menu_text::input_8, 0, 8}, {menu_text::still_1, 0, 19}, {menu_text::still_2, 0, 20},
    {menu_text::flex_1_output, 0, 21}, {menu_text::none, 0, 0}};
// Caption and number part ways here: layout_2 is stored as 4 and layout_3 as 6. A number taken
// from this list therefore names another caption in the larger list, where 4 is layout_4.
const selection_entry multiviewer_layouts_small[] = {
    {menu_text::layout_1, 0, 1}, {menu_text::layout_2, 0, 4}, {menu_text::layout_3, 0, 6},
    {menu_text::user_1, 0, 10}, {menu_text::user_2, 0, 11}, {menu_text::user_3, 0, 12},
    {menu_text::user_4, 0, 13}, {menu_text::none, 0, 0}};
const selection_entry gpi_triggers_small[] = {
    {menu_text::input_1, 0, 1}, {menu_text::input_2, 0, 2}, {menu_text::input_3, 0, 3},
    {menu_text::input_4, 0, 4}, {menu_text::input_5, 0, 5}, {menu_text::input_6, 0, 6},
    {menu_text::input_7, 0, 7}, {menu_text::input_8, 0, 8}, {menu_text::none, 0, 0}};
const selection_entry master_audio_modes[] = {
    {menu_text::fade_out, 0, 0}, {menu_text::on, 0, 1}, {menu_text::none, 0, 0}};
// External and follow take 0 and 1, so input n is stored as n + 1: input_1 is 2 and input_12 is
// 13. This differs from audio_sources, where input n is n and 13 is external.
const selection_entry programme_audio_modes[] = {
    {menu_text::external, 0, 0}, {menu_text::follow, 0, 1}, {menu_text::input_1, 0, 2},
    {menu_text::input_2, 0, 3}, {menu_text::input_3, 0, 4}, {menu_text::input_4, 0, 5},
    {menu_text::input_5, 0, 6}, {menu_text::input_6, 0, 7}, {menu_text::input_7, 0, 8},
    {menu_text::input_8, 0, 9}, {menu_text::input_9, 0, 10}, {menu_text::input_10, 0, 11},
    {menu_text::input_11, 0, 12}, {menu_text::input_12, 0, 13}, {menu_text::none, 0, 0}};
const selection_entry transition_laws[] = {
    {menu_text::out_in, 0, 0}, {menu_text::cross, 0, 1}, {menu_text::none, 0, 0}};
// Same numbering as programme_audio_modes apart from 0, which is the programme sound here and the
// external input there.
const selection_entry aux_audio_modes[] = {
    {menu_text::program, 0, 0}, {menu_text::follow, 0, 1}, {menu_text::input_1, 0, 2},
    {menu_text::input_2, 0, 3}, {menu_text::input_3, 0, 4}, {menu_text::input_4, 0, 5},
    {menu_text::input_5, 0, 6}, {menu_text::input_6, 0, 7}, {menu_text::input_7, 0, 8},
    {menu_text::input_8, 0, 9}, {menu_text::input_9, 0, 10}, {menu_text::input_10, 0, 11},
    {menu_text::input_11, 0, 12}, {menu_text::input_12, 0, 13}, {menu_text::none, 0, 0}};
const selection_entry programme_audio_modes_small[] = {
    {menu_text::external, 0, 0}, {menu_text::follow, 0, 1}, {menu_text::input_1, 0, 2},
    {menu_text::input_2, 0, 3}, {menu_text::input_3, 0, 4}, {menu_text::input_4, 0, 5},
    {menu_text::input_5, 0, 6}, {menu_text::input_6, 0, 7}, {menu_text::input_7, 0, 8},
    {menu_text::input_8, 0, 9}, {menu_text::none, 0, 0}};
const selection_entry routing_options[] = {
    {menu_text::option_a, 0, 0}, {menu_text::option_b, 0, 1}, {menu_text::none, 0, 0}};
const selection_entry aux_audio_modes_small[] = {
    {menu_text::program, 0, 0}, {menu_text::follow, 0, 1}, {menu_text::input_1, 0, 2},
    {menu_text::input_2, 0, 3}, {menu_text::input_3, 0, 4}, {menu_text::input_4, 0, 5},
    {menu_text::input_5, 0, 6}, {menu_text::input_6, 0, 7}, {menu_text::input_7, 0, 8},
    {menu_text::input_8, 0, 9}, {menu_text::none, 0, 0}};
// The order is the order of the file kinds that build_files() switches on, and the number goes
// unchanged into media_block_word() and the media actions. The memory and multiview kinds have no
// media block.
const selection_entry file_kinds[] = {
    {menu_text::memory, 0, 0}, {menu_text::still, 0, 1}, {menu_text::clip, 0, 2}, {menu_text::logo, 0, 3},
    {menu_text::ani_logo, 0, 4}, {menu_text::multiview, 0, 5}, {menu_text::none, 0, 0}};
// The two still stores come first, so input n is stored as n + 1, as in the audio mode lists:
// input_1 is 2. These are not the source numbers, in which still_1 is 19.
const selection_entry still_buffers[] = {
    {menu_text::still_1, 0, 0}, {menu_text::still_2, 0, 1}, {menu_text::input_1, 0, 2},
    {menu_text::input_2, 0, 3}, {menu_text::input_3, 0, 4}, {menu_text::input_4, 0, 5},
    {menu_text::input_5, 0, 6}, {menu_text::input_6, 0, 7}, {menu_text::input_7, 0, 8},
    {menu_text::input_8, 0, 9}, {menu_text::input_9, 0, 10}, {menu_text::input_10, 0, 11},
    {menu_text::input_11, 0, 12}, {menu_text::input_12, 0, 13}, {menu_text::none, 0, 0}};
// Grabbing writes into one of the two still stores, so the inputs of still_buffers are not
// offered, while the two shared entries keep the same numbers.
const selection_entry grab_buffers[] = {
    {menu_text::still_1, 0, 0}, {menu_text::still_2, 0, 1}, {menu_text::none, 0, 0}};
const selection_entry logo_buffers[] = {
    {menu_text::logo_1, 0, 0}, {menu_text::logo_2, 0, 1}, {menu_text::none, 0, 0}};
const selection_entry still_buffers_small[] = {
    {menu_text::still_1, 0, 0}, {menu_text::still_2, 0, 1}, {menu_text::input_1, 0, 2},
    {menu_text::input_2, 0, 3}, {menu_text::input_3, 0, 4}, {menu_text::input_4, 0, 5},
    {menu_text::input_5, 0, 6}, {menu_text::input_6, 0, 7}, {menu_text::input_7, 0, 8},
    {menu_text::input_8, 0, 9}, {menu_text::none, 0, 0}};
const selection_entry dsp_modes[] = {
    {menu_text::dsp_auto, 0, 0}, {menu_text::mode_0, 0, 1}, {menu_text::mode_1, 0, 2}, {menu_text::none, 0, 0}};
const selection_entry menu_levels[] = {
    {menu_text::basic, 0, 0}, {menu_text::extended, 0, 1}, {menu_text::none, 0, 0}};
const selection_entry menu_styles[] = {
    {menu_text::blue, 0, 0}, {menu_text::grey, 0, 1}, {menu_text::black, 0, 2}, {menu_text::none, 0, 0}};
// The numbers go up in twos, so the position in the list is not the stored value: left is the
// third entry but is stored as 4.
const selection_entry menu_positions[] = {
    {menu_text::centre, 0, 0}, {menu_text::top, 0, 2}, {menu_text::left, 0, 4}, {menu_text::right, 0, 6},
    {menu_text::bottom, 0, 8}, {menu_text::none, 0, 0}};
const selection_entry languages[] = {
    {menu_text::english, 0, 0}, {menu_text::deutsch, 0, 1}, {menu_text::francais, 0, 2},
    {menu_text::none, 0, 0}};
// The three secondary format lists hold the same numbers for the same kinds of format and differ
// in frame rate, so a stored 2 means 1080i under each of them. They must stay next to each other
// in the order 60, 59.94, 50, because build_setup() finds the right one by adding the video
// standard to the first list's number.
const selection_entry secondary_formats_60[] = {
    {menu_text::off, 0, 0}, {menu_text::std_720p60, 0, 1}, {menu_text::std_1080i60, 0, 2},
    {menu_text::std_1080p30, 0, 3}, {menu_text::none, 0, 0}};
const selection_entry secondary_formats_59_94[] = {
    {menu_text::off, 0, 0}, {menu_text::std_720p59_94, 0, 1}, {menu_text::std_1080i59_94, 0, 2},
    {menu_text::std_1080p29_97, 0, 3}, {menu_text::none, 0, 0}};
const selection_entry secondary_formats_50[] = {
    {menu_text::off, 0, 0}, {menu_text::std_720p50, 0, 1}, {menu_text::std_1080i50, 0, 2},
    {menu_text::std_1080p25, 0, 3}, {menu_text::none, 0, 0}};
const selection_entry network_modes[] = {
    {menu_text::dhcp, 0, 0}, {menu_text::fixed, 0, 1}, {menu_text::none, 0, 0}};
// clang-format on
}  // namespace entries

// Pairs a list with the number it is known by. The number is not needed for the lookup; it is
// stored so that list_table_in_order() can compare it with the position in the table.
struct numbered_list {
    lists::id number;
    const selection_entry* entries;
};

// In list-number order from 1.
constexpr numbered_list list_table[selection_list_count] = {
    {lists::transition_types, entries::transition_types},
    {lists::keyers, entries::keyers},
    {lists::key_modes, entries::key_modes},
    {lists::key_types, entries::key_types},
    {lists::off_on, entries::off_on},
    {lists::keyer_sources, entries::keyer_sources},
    {lists::value_steps, entries::value_steps},
    {lists::keyers_with_me2, entries::keyers_with_me2},
    {lists::keyer_sources_two_flex, entries::keyer_sources_two_flex},
    {lists::keyer_sources_small, entries::keyer_sources_small},
    {lists::key_modes_downstream, entries::key_modes_downstream},
    {lists::key_types_downstream, entries::key_types_downstream},
    {lists::sources_without_flex, entries::sources_without_flex},
    {lists::sources_without_flex_small, entries::sources_without_flex_small},
    {lists::link_sources, entries::link_sources},
    {lists::link_sources_two_flex, entries::link_sources_two_flex},
    {lists::link_sources_small, entries::link_sources_small},
    {lists::link_sources_small_flex_1, entries::link_sources_small_flex_1},
    {lists::pinp_tiles, entries::pinp_tiles},
    {lists::border_styles, entries::border_styles},
    {lists::flex_sources, entries::flex_sources},
    {lists::inputs, entries::inputs},
    {lists::presence_modes, entries::presence_modes},
    {lists::hdmi_modes, entries::hdmi_modes},
    {lists::input_numbers, entries::input_numbers},
    {lists::audio_sources, entries::audio_sources},
    {lists::inputs_small, entries::inputs_small},
    {lists::input_numbers_small, entries::input_numbers_small},
    {lists::audio_sources_small, entries::audio_sources_small},
    {lists::hdmi_modes_with_convert, entries::hdmi_modes_with_convert},
    {lists::output_sources, entries::output_sources},
    {lists::hdmi_colour_modes, entries::hdmi_colour_modes},
    {lists::input_status_modes, entries::input_status_modes},
    {lists::multiviewer_layouts, entries::multiviewer_layouts},
    {lists::swap_modes, entries::swap_modes},
    {lists::tally_modes, entries::tally_modes},
    {lists::gpi_latch_modes, entries::gpi_latch_modes},
    {lists::gpi_triggers, entries::gpi_triggers},
    {lists::output_sources_two_flex, entries::output_sources_two_flex},
    {lists::output_sources_small, entries::output_sources_small},
    {lists::multiviewer_layouts_small, entries::multiviewer_layouts_small},
    {lists::gpi_triggers_small, entries::gpi_triggers_small},
    {lists::master_audio_modes, entries::master_audio_modes},
    {lists::programme_audio_modes, entries::programme_audio_modes},
    {lists::transition_laws, entries::transition_laws},
    {lists::aux_audio_modes, entries::aux_audio_modes},
    {lists::programme_audio_modes_small, entries::programme_audio_modes_small},
    {lists::routing_options, entries::routing_options},
    {lists::aux_audio_modes_small, entries::aux_audio_modes_small},
    {lists::file_kinds, entries::file_kinds},
    {lists::still_buffers, entries::still_buffers},
    {lists::grab_buffers, entries::grab_buffers},
    {lists::logo_buffers, entries::logo_buffers},
    {lists::still_buffers_small, entries::still_buffers_small},
    {lists::dsp_modes, entries::dsp_modes},
    {lists::menu_levels, entries::menu_levels},
    {lists::menu_styles, entries::menu_styles},
    {lists::menu_positions, entries::menu_positions},
    {lists::languages, entries::languages},
    {lists::secondary_formats_60, entries::secondary_formats_60},
    {lists::secondary_formats_59_94, entries::secondary_formats_59_94},
    {lists::secondary_formats_50, entries::secondary_formats_50},
    {lists::network_modes, entries::network_modes},
};

// Evaluated at compile time. It catches swapped and missing lines alike: if the table has fewer
// lines than selection_list_count, the rest are zero-filled, and their number 0 can never equal i
// + 1.
constexpr bool list_table_in_order()
{
    // Position i must hold list i + 1, so position 0 holds list 1, transition_types, and position
    // 1 holds list 2, keyers.
    for (int i = 0; i < selection_list_count; ++i)
        if (list_table[i].number != i + 1)
            return false;
    return true;
}
// selection_list() indexes the table without looking at the number, so without this check two
// swapped lines would compile and show one list's captions for another list's word.
static_assert(list_table_in_order(), "list_table holds list n at n - 1: each list has a number of its own");

}  // namespace

// Turns a list number, counted from 1, into its entries. The result points into static constant
// data, so it stays valid for the whole run and must not be freed. A number outside the table
// gives a null pointer, which callers have to test for.
const selection_entry* selection_list(int n)
{
    // List numbers start at 1, so 0 is refused as well; it would otherwise read the table at -1.
    if (n < 1 || n > selection_list_count)
        return nullptr;
    return list_table[n - 1].entries;
}

// Counts the choices before the closing entry, which is not included: off_on gives 2 and keyers
// gives 6. An unknown list number gives 0, the same as a list with no choices.
int selection_list_size(int n)
{
    const selection_entry* l = selection_list(n);
    int count = 0;
    // The order of the tests matters. The null test covers an unknown list number, and the limit
    // is checked before l[count] is read, so a list without a closing entry is not followed past
    // max_entries. The limit comes from the global selection_list, not from the function of that
    // name above.
    while (l != nullptr && count < ::selection_list::max_entries && l[count].caption != menu_text::none)
        ++count;
    return count;
}

// Returns how many words the chosen keyer lies from M/E 1's keyer 1. The pages name a field of
// that first keyer and add this distance, so one set of rows serves the eight keyers. This relies
// on the three groups of keyers having their fields in the same order; a field added to one of
// them alone would shift the rows of the others.
std::int32_t keyer_offset(std::int32_t selection)
{
    // M/E 1's keyers 1 to 4, the downstream keyers, M/E 2's keyers 1 and 2.
    static constexpr std::int32_t first[8] = {MENU_WORD(switcher.me[0].keyers[0]), MENU_WORD(switcher.me[0].keyers[1]),
                                              MENU_WORD(switcher.me[0].keyers[2]), MENU_WORD(switcher.me[0].keyers[3]),
                                              MENU_WORD(switcher.dsk[0]),          MENU_WORD(switcher.dsk[1]),
                                              MENU_WORD(switcher.me[1].keyers[0]), MENU_WORD(switcher.me[1].keyers[1])};
    // A selection outside the table falls back to keyer 1, which has distance 0, so the result can
    // be added to a field's word without a further check.
    if (selection < 0 || selection > 7)
        selection = 0;
    // For selection 6 this is the start of M/E 2's keyer 1 minus the start of M/E 1's keyer 1.
    // Adding it to the word of M/E 1's fill source gives the word of M/E 2's fill source.
    return first[selection] - first[0];
}

// Works as keyer_offset() does, with the programme output's first tile as the base. The flex
// source's tiles can be edited through the same rows as long as both kinds of tile have the same
// layout.
std::int32_t pinp_offset(std::int32_t selector)
{
    // The program output's four tiles, then flex source 1's.
    static constexpr std::int32_t first[8] = {
        MENU_WORD(switcher.pinp.tile[0]),           MENU_WORD(switcher.pinp.tile[1]),
        MENU_WORD(switcher.pinp.tile[2]),           MENU_WORD(switcher.pinp.tile[3]),
        MENU_WORD(switcher.flex_source[0].tile[0]), MENU_WORD(switcher.flex_source[0].tile[1]),
        MENU_WORD(switcher.flex_source[0].tile[2]), MENU_WORD(switcher.flex_source[0].tile[3])};
    // An unknown selector means the first tile, at distance 0.
    if (selector < 0 || selector > 7)
        selector = 0;
    return first[selector] - first[0];
}

// Input slots lie one after another at an equal distance, so a product is enough and no table is
// needed. Selector 3, which is input 4, gives three slots.
std::int32_t input_offset(std::int32_t selector)
{
    // The limit is 11 on both model sizes, as the selector counts from 0 and the longer list has
    // twelve inputs. A value outside it is taken as input 1, and build_inputs() gets that
    // corrected number back from the result.
    if (selector < 0 || selector > 11)
        selector = 0;
    return input_slot_words * selector;
}

// Gives the word where a media kind's control block starts. build_files() uses that first word as
// the number of the chosen item and reaches the buffer and the change count by adding to it.
std::int32_t media_block_word(int kind)
{
    switch (kind) {
    case kind_stills: return word::still_block;
    case kind_clips: return word::clip_block;
    case kind_logos: return word::logo_block;
    case kind_ani_logos: return word::ani_logo_block;
    // Memories, multiviewer files and unknown kinds have no block. The caller must not add to -1
    // or bind a row to it, so build_files() uses the result in the cases for stills, clips and
    // logos alone.
    default: return -1;
    }
}

namespace {

// Carries the input and the output of one build_page() call to the page builders. Both are
// references, so the context must not outlive that call, and writing through it changes the
// caller's objects.
struct build_context {
    page_inputs& in;
    page_rows& r;
    // Read afresh on each call and not stored, as are the three tests below. A builder that uses
    // the answer several times keeps its own copy.
    bool extended() const { return in.get_int(word::extended_menus) != 0; }
    // The conversion counts as done at exactly 1, unlike the flags around it, for which any value
    // but 0 means yes.
    bool conversion() const { return in.get_int(word::conversion_done) == 1; }
    bool small() const { return in.small_model(); }
    bool decimal() const { return in.get_int(word::decimal_display) != 0; }
};

// Builds the short or the extended start page. The short one has rows 0 and 2; the extended one
// puts the transition type on row 1, moves the wipe settings down to row 3 and goes on to row 7.
void build_start(build_context& c)
{
    page_rows& r = c.r;
    r.title(0, menu_text::durations);
    r.value(menu_text::me, true, 0, 0, MENU_WORD(transitions.engine[0].rate));
    r.value(menu_text::dsk, true, 0, 1, MENU_WORD(transitions.engine[1].rate));
    r.value(menu_text::ftb, true, 0, 2, MENU_WORD(transitions.engine[2].rate));
    // Read once so that the row numbers and the early return below follow the same answer.
    const bool ext = c.extended();
    if (ext) {
        r.title(1, menu_text::transition, false, 1, 1);
        r.list(menu_text::transition, false, 1, 0, MENU_WORD(switcher.me[0].transition_type), lists::transition_types);
    }
    // In the extended menu the wipe moves from row 2 to row 3, next to its border and position on
    // rows 4 and 5.
    const int wipe_row = ext ? 3 : 2;
    r.title(wipe_row, menu_text::wipe_title);
    r.value(menu_text::wipe, true, wipe_row, 0, MENU_WORD(switcher.me[0].wipe.pattern));
    r.value(menu_text::soft, true, wipe_row, 1, MENU_WORD(switcher.me[0].wipe.softness));
    r.value(menu_text::width, true, wipe_row, 2, MENU_WORD(switcher.me[0].wipe.border_width));
    // The rows from here on are fixed numbers that fit below a wipe on row 3, so they belong to
    // the extended menu alone.
    if (!ext)
        return;
    r.title(4, menu_text::border);
    r.value(menu_text::luma, true, 4, 0, MENU_WORD(switcher.me[0].wipe.colour_1.value));
    r.value(menu_text::sat, true, 4, 1, MENU_WORD(switcher.me[0].wipe.colour_1.saturation));
    r.value(menu_text::hue, true, 4, 2, MENU_WORD(switcher.me[0].wipe.colour_1.hue));
    r.title(5, menu_text::position, false, 2, 1);
    r.value(menu_text::x, true, 5, 0, MENU_WORD(switcher.me[0].wipe.position.x));
    r.value(menu_text::y, true, 5, 1, MENU_WORD(switcher.me[0].wipe.position.y));
    r.title(7, menu_text::colour_matte);
    r.value(menu_text::luma, true, 7, 0, MENU_WORD(switcher.dsk_colour.value));
    r.value(menu_text::sat, true, 7, 1, MENU_WORD(switcher.dsk_colour.saturation));
    r.value(menu_text::hue, true, 7, 2, MENU_WORD(switcher.dsk_colour.hue));
}

// The keyer pages show M/E 2's keyers only once the conversion is done.
std::int32_t checked_keyer_selection(build_context& c)
{
    // This has to run before the selector row is added and before an offset is taken, since both
    // work from the same word.
    std::int32_t sel = c.in.get_int(bind_keyer_selection);
    // Selections 6 and 7 are M/E 2's keyers. A stored 6 is put back to 0 before the conversion and
    // returned as 6 after it. Negative values pass through unchanged, and keyer_offset() turns
    // them into the first keyer.
    if (!c.conversion() && sel > 5) {
        // The stored word is corrected along with the local copy. Otherwise the selector row,
        // which is bound to that word, would hold 6 while its list ends at 5 and the rows below
        // edit keyer 1. Building a page can therefore change state.
        c.in.set_int(bind_keyer_selection, 0);
        sel = 0;
    }
    return sel;
}

// The selector row shared by the keyer and chroma pages. Callers run checked_keyer_selection()
// first, so that the stored selection has an entry in the shorter list when that one is used.
void keyer_row0(build_context& c)
{
    const bool ext = c.extended();
    // The title spans three columns in the extended menu to take in the fine setting in column 2;
    // otherwise it spans the selector alone.
    c.r.title(0, menu_text::keyer, false, ext ? 3 : 1, 1);
    c.r.list(menu_text::fill_source, false, 0, 0, bind_keyer_selection,
             c.conversion() ? lists::keyers_with_me2 : lists::keyers);
    if (ext)
        c.r.list(menu_text::fine, true, 0, 2, word::decimal_display, lists::value_steps);
}

// Lays out the rows of the selected keyer. The rows name the fields of M/E 1's keyer 1, and k
// moves them to the chosen keyer; a new row must add k too, or it will edit keyer 1 whatever is
// selected.
void build_keyer(build_context& c)
{
    page_rows& r = c.r;
    const std::int32_t sel = checked_keyer_selection(c);
    const std::int32_t k = keyer_offset(sel);
    keyer_row0(c);
    // Selections 4 and 5 are the two downstream keyers, which do not get the chroma mode.
    const bool dsk = sel == 4 || sel == 5;
    r.title(2, menu_text::linear_key, false, 3, 2);
    // M/E 2's keyers, 6 and 7, get the full list with chroma here, in line with build_chroma(),
    // which shows its rows for them as well.
    r.list(menu_text::fill_source, false, 2, 0, MENU_WORD(switcher.me[0].keyers[0].linear.key_mode) + k,
           dsk ? lists::key_modes_downstream : lists::key_modes);
    // The split differs from that of the key mode: 0 to 3 get the list with picture-in-picture,
    // while the downstream keyers and M/E 2's keyers get the shorter one.
    r.list(menu_text::fill_source, false, 2, 1, MENU_WORD(switcher.me[0].keyers[0].linear.key_type) + k,
           (sel >= 0 && sel <= 3) ? lists::key_types : lists::key_types_downstream);
    r.value(menu_text::level, true, 2, 2, MENU_WORD(switcher.me[0].keyers[0].linear.key_level) + k);
    // A group that runs over several rows repeats its title on each of them, marked as a
    // continuation. The last number leads back to the group's first row: row 3 with -1 belongs to
    // the group that starts on row 2. Moving a group means keeping these distances right.
    r.title(3, menu_text::linear_key, true, 3, 2, -1);
    r.value(menu_text::key_clip, true, 3, 0, MENU_WORD(switcher.me[0].keyers[0].linear.clip) + k);
    r.value(menu_text::gain, true, 3, 1, MENU_WORD(switcher.me[0].keyers[0].linear.gain) + k);
    r.list(menu_text::invert, true, 3, 2, MENU_WORD(switcher.me[0].keyers[0].linear.invert) + k, lists::off_on);
    // The tests go from the special case to the general one. M/E 2's keyers come first because
    // they lose the flex sources on either model size; after that the small model has one list,
    // and the larger ones choose by whether there are two flex sources.
    lists::id sources;
    // After the conversion the flex page binds its key rows to these same two keyers, and the
    // source lists there have no flex entries either.
    if (c.conversion() && (sel == 6 || sel == 7))
        sources = c.small() ? lists::sources_without_flex_small : lists::sources_without_flex;
    else if (c.small())
        sources = lists::keyer_sources_small;
    else
        sources = c.conversion() ? lists::keyer_sources_two_flex : lists::keyer_sources;
    r.title(4, menu_text::fill_source, false, 2, 1);
    // Fill and key use one list, so the same source number means the same picture in both rows.
    r.list(menu_text::fill_source, false, 4, 0, MENU_WORD(switcher.me[0].keyers[0].fill_source) + k, sources);
    r.list(menu_text::key, true, 4, 1, MENU_WORD(switcher.me[0].keyers[0].key_source) + k, sources);
    r.title(6, menu_text::mask, false, 2, 2);
    r.value(menu_text::left, true, 6, 0, MENU_WORD(switcher.me[0].keyers[0].mask.left) + k);
    r.value(menu_text::right, true, 6, 1, MENU_WORD(switcher.me[0].keyers[0].mask.right) + k);
    r.title(7, menu_text::mask, true, 2, 2, -1);
    r.value(menu_text::top, true, 7, 0, MENU_WORD(switcher.me[0].keyers[0].mask.top) + k);
    r.value(menu_text::bottom, true, 7, 1, MENU_WORD(switcher.me[0].keyers[0].mask.bottom) + k);
    // The selection decided which words the rows above are bound to and which lists they use, so
    // the page depends on it as well as showing it.
    r.watch(bind_keyer_selection);
}

// Lays out the chroma key settings of the selected keyer, using the same selection, offset and
// first row as build_keyer(). Both pages are bound to one selection word, so a keyer chosen on one
// is also the one shown on the other.
void build_chroma(build_context& c)
{
    page_rows& r = c.r;
    const std::int32_t sel = checked_keyer_selection(c);
    const std::int32_t k = keyer_offset(sel);
    keyer_row0(c);
    // The downstream keyers have no chroma mode, so for selections 4 and 5 the page consists of
    // the selector row alone.
    if (sel != 4 && sel != 5) {
        const lists::id sources = c.small() ? lists::keyer_sources_small
                                            : (c.conversion() ? lists::keyer_sources_two_flex : lists::keyer_sources);
        r.title(1, menu_text::fill_source, false, 1, 1);
        r.list(menu_text::fill_source, false, 1, 0, MENU_WORD(switcher.me[0].keyers[0].fill_source) + k, sources);
        // The link rows are for M/E 1's four keyers in the extended menu. Row 2 stays empty
        // otherwise; the groups below do not move up.
        if (c.extended() && sel >= 0 && sel <= 3) {
            r.title(2, menu_text::bus_link, false, 2, 1);
            r.list(menu_text::bus_link, false, 2, 0, MENU_WORD(switcher.me[0].keyers[0].bus_link) + k, lists::off_on);
            // With the conversion done, flex source 1 is shown by its number, and the larger
            // models gain the second one. The stored value 21 has the same meaning in the four
            // lists.
            const lists::id kinds =
                c.small() ? (c.conversion() ? lists::link_sources_small_flex_1 : lists::link_sources_small)
                          : (c.conversion() ? lists::link_sources_two_flex : lists::link_sources);
            r.list(menu_text::bus_link, false, 2, 1, MENU_WORD(switcher.me[0].keyers[0].link_source) + k, kinds);
        }
        // Four rows, 3 to 6, form one group. The continuation titles below count back to row 3:
        // row 5 has -2 and row 6 has -3.
        r.title(3, menu_text::chroma_key, false, 3, 4);
        // The action gets the keyer's selection number and not the word offset k, so its handler
        // has to expect 0 to 3, 6 or 7.
        r.action(action_kind::chroma_auto, 0, menu_text::auto_setup, menu_text::chroma_key_auto_setup, true, 3, 0,
                 action_target::number, sel, true);
        r.value(menu_text::hue, true, 3, 1, MENU_WORD(switcher.me[0].keyers[0].chroma.colour.hue) + k);
        r.value(menu_text::luma, true, 3, 2, MENU_WORD(switcher.me[0].keyers[0].chroma.colour.value) + k);
        r.title(4, menu_text::chroma_key, true, 3, 4, -1);
        r.value(menu_text::range, true, 4, 0, MENU_WORD(switcher.me[0].keyers[0].chroma.hue_acceptance) + k);
        r.value(menu_text::start, true, 4, 1, MENU_WORD(switcher.me[0].keyers[0].chroma.ramp_start) + k);
        r.value(menu_text::end, true, 4, 2, MENU_WORD(switcher.me[0].keyers[0].chroma.ramp_end) + k);
        r.title(5, menu_text::chroma_key, true, 3, 4, -2);
        r.value(menu_text::y_up, true, 5, 0, MENU_WORD(switcher.me[0].keyers[0].chroma.luma_weight_above) + k);
        r.value(menu_text::y_down, true, 5, 1, MENU_WORD(switcher.me[0].keyers[0].chroma.luma_weight_below) + k);
        r.list(menu_text::key_kind, true, 5, 2, MENU_WORD(switcher.me[0].keyers[0].chroma.key_kind) + k, lists::off_on);
        r.title(6, menu_text::chroma_key, true, 3, 4, -3);
        r.value(menu_text::left, true, 6, 0, MENU_WORD(switcher.me[0].keyers[0].chroma.filter_extension_1) + k);
        r.value(menu_text::right, true, 6, 1, MENU_WORD(switcher.me[0].keyers[0].chroma.filter_extension_2) + k);
        r.value(menu_text::soft, true, 6, 2, MENU_WORD(switcher.me[0].keyers[0].chroma.filter_size) + k);
        // The same mask fields as on the keyer page, but on rows 8 and 9 instead of 6 and 7,
        // because the chroma group reaches down to row 6.
        r.title(8, menu_text::mask, false, 2, 2);
        r.value(menu_text::left, true, 8, 0, MENU_WORD(switcher.me[0].keyers[0].mask.left) + k);
        r.value(menu_text::right, true, 8, 1, MENU_WORD(switcher.me[0].keyers[0].mask.right) + k);
        r.title(9, menu_text::mask, true, 2, 2, -1);
        r.value(menu_text::top, true, 9, 0, MENU_WORD(switcher.me[0].keyers[0].mask.top) + k);
        r.value(menu_text::bottom, true, 9, 1, MENU_WORD(switcher.me[0].keyers[0].mask.bottom) + k);
    }
    // Placed outside the condition, so the selection is also watched while a downstream keyer
    // shows nothing but the selector, and choosing another keyer can bring the rows back.
    r.watch(bind_keyer_selection);
}

// Takes the raw style number. Of the styles tested, 2, 4, 14 and 20 can be chosen from
// border_styles; 9 and 17 are not in that list, but a stored one still counts as having a second
// colour. A new style with two colours has to be added here to get its inner border rows.
bool border_with_second_colour(std::int32_t type)
{
    return type == 2 || type == 4 || type == 9 || type == 14 || type == 17 || type == 20;
}

// Lays out the selected tile. The border part grows with the style: without a border it is one
// row, with one it is rows 2 to 4, and a second colour adds rows 5 and 6. Style 1, for example,
// fills rows 2 to 4, and style 2 goes on to row 6. Crop stays on rows 8 and 9 in either case.
void build_pinp(build_context& c)
{
    page_rows& r = c.r;
    // The rows below name the fields of the programme output's first tile and add t, so selector 4
    // edits the first box of flex source 1. Forgetting t in a new row would tie it to the first
    // tile.
    const std::int32_t t = pinp_offset(c.in.get_int(word::pinp_selector));
    const bool ext = c.extended();
    r.title(0, menu_text::pinp, false, ext ? 3 : 1, 1);
    r.list(menu_text::fill_source, false, 0, 0, word::pinp_selector, lists::pinp_tiles);
    if (ext)
        r.list(menu_text::fine, true, 0, 2, word::decimal_display, lists::value_steps);
    r.title(1, menu_text::position);
    r.value(menu_text::x, true, 1, 0, MENU_WORD(switcher.pinp.tile[0].space.x) + t);
    r.value(menu_text::y, true, 1, 1, MENU_WORD(switcher.pinp.tile[0].space.y) + t);
    r.value(menu_text::size, true, 1, 2, MENU_WORD(switcher.pinp.tile[0].space.size) + t);
    // The style is read with the same offset as the rows use, so the layout follows the chosen
    // tile and not the first one.
    const std::int32_t type = c.in.get_int(MENU_WORD(switcher.pinp.tile[0].border.style) + t);
    // The size of the frame has to match the rows added further down: one cell when there is no
    // border, three columns by three rows otherwise.
    if (type == border_style_none)
        r.title(2, menu_text::border, false, 1, 1);
    else
        r.title(2, menu_text::border, false, 3, 3);
    r.list(menu_text::border_style, false, 2, 0, MENU_WORD(switcher.pinp.tile[0].border.style) + t,
           lists::border_styles);
    // Column 1 of the style row is shared. Rounded styles put the corner radius there and lit
    // styles the light angle, and the other styles leave it empty.
    if (type == border_style_rounded || type == border_style_rounded_two_colour)
        r.value(menu_text::corner, true, 2, 1, MENU_WORD(switcher.pinp.tile[0].border.corner_radius) + t);
    else if (type >= border_style_lit_first && type <= border_style_lit_last)
        r.value(menu_text::angle, true, 2, 1, MENU_WORD(switcher.pinp.tile[0].border.light_angle) + t);
    if (type != border_style_none) {
        r.title(3, menu_text::border, true, 3, 3, -1);
        r.value(menu_text::luma, true, 3, 0, MENU_WORD(switcher.pinp.tile[0].border.colour_1.value) + t);
        r.value(menu_text::sat, true, 3, 1, MENU_WORD(switcher.pinp.tile[0].border.colour_1.saturation) + t);
        r.value(menu_text::hue, true, 3, 2, MENU_WORD(switcher.pinp.tile[0].border.colour_1.hue) + t);
        r.title(4, menu_text::border, true, 3, 3, -2);
        r.value(menu_text::width, true, 4, 0, MENU_WORD(switcher.pinp.tile[0].border_width.all) + t);
        r.value(menu_text::soft, true, 4, 1, MENU_WORD(switcher.pinp.tile[0].border_width.softness) + t);
        r.value(menu_text::level, true, 4, 2, MENU_WORD(switcher.pinp.tile[0].border.opacity) + t);
    }
    // Rows 5 and 6 lie between the border group and the crop group, so they can appear or vanish
    // without moving anything else.
    if (border_with_second_colour(type)) {
        // With decimal display on, the two captions of row 6 switch to their narrow forms. This is
        // why the word is watched below, although it is also an ordinary setting.
        const bool dec = c.decimal();
        r.title(5, menu_text::inner_border, false, 3, 2);
        r.value(menu_text::luma, true, 5, 0, MENU_WORD(switcher.pinp.tile[0].border.colour_2.value) + t);
        r.value(menu_text::sat, true, 5, 1, MENU_WORD(switcher.pinp.tile[0].border.colour_2.saturation) + t);
        r.value(menu_text::hue, true, 5, 2, MENU_WORD(switcher.pinp.tile[0].border.colour_2.hue) + t);
        r.title(6, menu_text::inner_border, true, 3, 2, -1);
        r.value(dec ? menu_text::inner_softness_narrow : menu_text::inner_softness, true, 6, 0,
                MENU_WORD(switcher.pinp.tile[0].border.inner_softness) + t);
        r.value(dec ? menu_text::inner_width_narrow : menu_text::inner_width, true, 6, 1,
                MENU_WORD(switcher.pinp.tile[0].border.inner_width) + t);
    }
    r.title(8, menu_text::crop, false, 3, 2);
    r.value(menu_text::left, true, 8, 0, MENU_WORD(switcher.pinp.tile[0].crop.left) + t);
    r.value(menu_text::right, true, 8, 1, MENU_WORD(switcher.pinp.tile[0].crop.right) + t);
    r.value(menu_text::all, true, 8, 2, MENU_WORD(switcher.pinp.tile[0].crop.all) + t);
    r.title(9, menu_text::crop, true, 3, 2, -1);
    r.value(menu_text::top, true, 9, 0, MENU_WORD(switcher.pinp.tile[0].crop.top) + t);
    r.value(menu_text::bottom, true, 9, 1, MENU_WORD(switcher.pinp.tile[0].crop.bottom) + t);
    r.value(menu_text::soft, true, 9, 2, MENU_WORD(switcher.pinp.tile[0].crop.softness) + t);
    r.watch(word::pinp_selector);
    r.watch(word::decimal_display);
    // Watches the style of the tile that is selected now. Changing the style changes the number of
    // rows, and choosing another tile changes which word this is, so the selector is watched too.
    r.watch(MENU_WORD(switcher.pinp.tile[0].border.style) + t);
}

// Lays out a flex source: background on row 1, four boxes on rows 2 to 5, keys on row 6 and, after
// the conversion, row 7, and the ready-made layouts on rows 8 and 9. The source lists are those
// without flex entries, so a flex source is not offered as its own input.
void build_flex(build_context& c)
{
    page_rows& r = c.r;
    const bool small = c.small();
    const bool conv = c.conversion();
    const lists::id sources = small ? lists::sources_without_flex_small : lists::sources_without_flex;
    // The second flex source's enables, chosen on the page's selector.
    const bool second = !small && c.extended() && c.in.get_int(word::flex_selector) == 1;
    // The distance in words from flex source 1 to flex source 2, or 0 while the first is shown. It
    // is added to rows that name a field of flex_source[0].
    const std::int32_t f = second ? MENU_WORD(switcher.flex_source[1]) - MENU_WORD(switcher.flex_source[0]) : 0;

    r.title(0, menu_text::flex_src, false, 1, 1);
    // There is a choice between two sources only on a larger model after the conversion; in other
    // cases row 0 has the title without a selector.
    if (!small && conv)
        r.list(menu_text::flex_src, false, 0, 0, word::flex_selector, lists::flex_sources);
    r.title(1, menu_text::background, false, 1, 1);
    r.list(menu_text::background, false, 1, 0, MENU_WORD(switcher.flex_source[0].head.source[0]) + f, sources);
    static constexpr menu_text::id box_caption[4] = {menu_text::box_1, menu_text::box_2, menu_text::box_3,
                                                     menu_text::box_4};
    // The enables are listed one by one because a tile holds many words, so the next tile's enable
    // is not simply the next word. The box sources in the loop do lie next to each other and can
    // be reached by adding i.
    static constexpr std::int32_t tile_enable[4] = {
        MENU_WORD(switcher.flex_source[0].tile[0].on), MENU_WORD(switcher.flex_source[0].tile[1].on),
        MENU_WORD(switcher.flex_source[0].tile[2].on), MENU_WORD(switcher.flex_source[0].tile[3].on)};
    for (int i = 0; i < 4; ++i) {
        // Box i goes on row 2 + i, below the background on row 1. For i = 2 that is box_3 on row
        // 4, bound to the word of source[1] plus 2.
        const int row = 2 + i;
        r.title(row, box_caption[i], false, 2, 1);
        r.list(box_caption[i], false, row, 0, MENU_WORD(switcher.flex_source[0].head.source[1]) + i, sources);
        r.list(menu_text::enable, true, row, 1, tile_enable[i] + f, lists::off_on);
    }
    // With the second source chosen, the key rows enable M/E 2's keys of the
    // next transition.
    constexpr std::int32_t key_1_next = MENU_WORD(switcher.me[1].next_transition.key_1);
    constexpr std::int32_t key_2_next = MENU_WORD(switcher.me[1].next_transition.key_2);
    // Before the conversion the flex source has one key, kept in its own head. Afterwards it has
    // two, and their rows are bound to M/E 2's keyers 1 and 2, the ones the keyer page shows as
    // selections 6 and 7.
    if (!conv) {
        r.title(6, menu_text::keyer);
        r.list(menu_text::flex_fill_source, false, 6, 0, MENU_WORD(switcher.flex_source[0].head.fill_source), sources);
        r.list(menu_text::key_source, false, 6, 1, MENU_WORD(switcher.flex_source[0].head.key_source), sources);
        r.list(menu_text::enable, true, 6, 2, second ? key_1_next : MENU_WORD(switcher.flex_source[0].head.key_on),
               lists::off_on);
    } else {
        r.title(6, menu_text::key_1);
        r.list(menu_text::flex_fill_source, false, 6, 0, MENU_WORD(switcher.me[1].keyers[0].fill_source), sources);
        r.list(menu_text::key_source, false, 6, 1, MENU_WORD(switcher.me[1].keyers[0].key_source), sources);
        // The enable column has two meanings: with the first source shown it switches the key on
        // air, and with the second it includes the key in M/E 2's next transition. The fill and
        // key sources are the same words in both cases.
        r.list(menu_text::enable, true, 6, 2, second ? key_1_next : MENU_WORD(switcher.me[1].keyers[0].on_air),
               lists::off_on);
        r.title(7, menu_text::key_2);
        r.list(menu_text::flex_fill_source, false, 7, 0, MENU_WORD(switcher.me[1].keyers[1].fill_source), sources);
        r.list(menu_text::key_source, false, 7, 1, MENU_WORD(switcher.me[1].keyers[1].key_source), sources);
        r.list(menu_text::enable, true, 7, 2, second ? key_2_next : MENU_WORD(switcher.me[1].keyers[1].on_air),
               lists::off_on);
    }
    // The position in this table is also the number handed to the action, so reordering the
    // captions would make the buttons apply other layouts than they name.
    static constexpr menu_text::id setup_caption[6] = {menu_text::four_boxes,     menu_text::four_strips,
                                                       menu_text::three_plus_one, menu_text::two_split,
                                                       menu_text::three_split,    menu_text::one_plus_two};
    r.title(8, menu_text::quick_setup, false, 3, 2);
    for (int p = 0; p < 3; ++p)
        r.action(action_kind::flex_quick_setup, 0, setup_caption[p], setup_caption[p], true, 8, p,
                 action_target::number, p, true);
    // Hidden like every other continuation title: its group's frame stays on
    // row 8.
    r.title(9, menu_text::quick_setup, true, 3, 2, -1);
    // The second half of the six buttons: p runs on from 3 while the column starts again at 0. For
    // p = 4 this gives three_split in column 1 of row 9, with 4 passed to the action.
    for (int p = 3; p < 6; ++p)
        r.action(action_kind::flex_quick_setup, 0, setup_caption[p], setup_caption[p], true, 9, p - 3,
                 action_target::number, p, true);
    // Both words shaped the page: the conversion decides whether there is a selector and a second
    // key row, and the selector decides which words the enables are bound to.
    r.watch(word::conversion_done);
    r.watch(word::flex_selector);
}

// Lays out the settings of one input. As on the keyer page, the rows name the fields of the first
// input and add the offset of the chosen one.
void build_inputs(build_context& c)
{
    page_rows& r = c.r;
    const bool small = c.small();
    const std::int32_t sel = c.in.get_int(word::input_selector);
    const std::int32_t i = input_offset(sel);
    // Dividing the offset gives the input number after input_offset() has corrected it. A stored
    // selector of 15, say, has offset 0 and so becomes input 0 here, and the test for the first
    // inputs agrees with the words the rows are bound to. Using sel directly would let the two
    // disagree.
    const std::int32_t input = i / input_slot_words;
    const std::int32_t format = c.in.get_int(MENU_WORD(inputs.input[0].hdmi.mode) + i);
    const bool zoom = format == hdmi_input_zoom;
    // The title covers two rows when the zoom settings are added below, and one otherwise.
    r.title(0, menu_text::input, false, 3, zoom ? 2 : 1);
    r.list(menu_text::input, false, 0, 0, word::input_selector, small ? lists::inputs_small : lists::inputs);
    r.list(menu_text::mode, true, 0, 1, MENU_WORD(inputs.input[0].presence_mode) + i, lists::presence_modes);
    // The first inputs, four on the small model and eight on the larger ones, do not offer
    // convert. As the number counts from 0, selector 7 on a larger model still gets the short
    // list, and selector 8, which is input 9, gets the long one.
    const bool first_inputs = input < (small ? 4 : 8);
    r.list(menu_text::mode, true, 0, 2, MENU_WORD(inputs.input[0].hdmi.mode) + i,
           first_inputs ? lists::hdmi_modes : lists::hdmi_modes_with_convert);
    // Zoom factor and position make sense in zoom mode only. Row 1 is reserved for them, so the
    // groups from row 2 on keep their places when the mode changes.
    if (zoom) {
        r.title(1, menu_text::input, true, 3, 2, -1);
        r.value(menu_text::zoom, true, 1, 0, MENU_WORD(inputs.input[0].hdmi.zoom) + i);
        r.value(menu_text::x, true, 1, 1, MENU_WORD(inputs.input[0].hdmi.position.x) + i);
        r.value(menu_text::y, true, 1, 2, MENU_WORD(inputs.input[0].hdmi.position.y) + i);
    }
    r.title(2, menu_text::proc_amp);
    r.value(menu_text::proc_amp_black, true, 2, 0, MENU_WORD(inputs.input[0].proc_amp.black_level) + i);
    r.value(menu_text::white, true, 2, 1, MENU_WORD(inputs.input[0].proc_amp.white_level) + i);
    r.value(menu_text::proc_amp_chroma, true, 2, 2, MENU_WORD(inputs.input[0].proc_amp.chroma_gain) + i);
    r.title(4, menu_text::audio, false, 2, 1);
    r.value(menu_text::audio_level, true, 4, 0, MENU_WORD(inputs.input[0].audio.level) + i);
    r.value(menu_text::delay, true, 4, 1, MENU_WORD(inputs.input[0].audio.delay) + i);
    r.title(6, menu_text::input_number, false, 1, 1);
    r.list(menu_text::source, false, 6, 0, MENU_WORD(inputs.input[0].input_number) + i,
           small ? lists::input_numbers_small : lists::input_numbers);
    r.title(7, menu_text::audio_source, false, 1, 1);
    r.list(menu_text::source, false, 7, 0, MENU_WORD(inputs.input[0].audio.select) + i,
           small ? lists::audio_sources_small : lists::audio_sources);
    r.watch(word::input_selector);
    // The mode adds or removes row 1. The word watched is that of the input shown now, so it
    // changes together with the selector above.
    r.watch(MENU_WORD(inputs.input[0].hdmi.mode) + i);
    r.watch(word::input_source_selector);
}

// The small model and the larger ones have different sets of outputs and so get separate layouts.
// Both end by row 6 at the latest, which leaves rows 7 to 9 free for the tally and GPI settings
// that they share.
void build_outputs(build_context& c)
{
    page_rows& r = c.r;
    const bool small = c.small();
    const bool line4 = c.in.line4();
    // One list serves the SDI, auxiliary and HDMI rows below. The small model has a single list,
    // as it has one flex source either way; the others change to the list with two after the
    // conversion.
    const lists::id src =
        small ? lists::output_sources_small : (c.conversion() ? lists::output_sources_two_flex : lists::output_sources);
    r.title(0, menu_text::output_sources, false, 3, 4);
    r.list(menu_text::sdi_1, true, 0, 0, MENU_WORD(outputs.sdi_source[0]), src);
    r.list(menu_text::sdi_2, true, 0, 1, MENU_WORD(outputs.sdi_source[1]), src);
    r.list(menu_text::aux_1, true, 0, 2, MENU_WORD(outputs.aux_source[0]), src);
    if (small) {
        r.title(1, menu_text::output_sources, true, 3, 4, -1);
        r.list(menu_text::hdmi1, true, 1, 0, MENU_WORD(outputs.hdmi_out[0].source), src);
        r.list(menu_text::hdmi2, true, 1, 1, MENU_WORD(outputs.hdmi_out[1].source), src);
        r.list(menu_text::hdmi3, true, 1, 2, MENU_WORD(outputs.hdmi_out[2].source), src);
        r.title(2, menu_text::output_sources, true, 3, 4, -2);
        r.list(menu_text::hdmi, true, 2, 0, MENU_WORD(outputs.hdmi_colour_mode), lists::hdmi_colour_modes);
        r.title(4, menu_text::multiview, false, 3, 2);
        r.list(menu_text::numbers, true, 4, 0, MENU_WORD(outputs.multi_image[0].source_numbers), lists::off_on);
        r.list(menu_text::status, true, 4, 1, MENU_WORD(outputs.multi_image[0].input_status),
               lists::input_status_modes);
        r.list(menu_text::labels, true, 4, 2, MENU_WORD(outputs.multi_image[0].label_flag), lists::off_on);
        r.title(5, menu_text::multiview, true, 3, 2, -1);
        // The small model has one multiviewer layout to set, that of multi_image[0]. Its list
        // gives other numbers to the captions layout_2 and layout_3, so the two layout lists must
        // not be exchanged.
        r.list(menu_text::mode, true, 5, 0, MENU_WORD(outputs.multi_image[0].layout), lists::multiviewer_layouts_small);
        r.list(menu_text::mode, false, 5, 2, MENU_WORD(outputs.multi_image[0].swap_large), lists::swap_modes);
    } else {
        r.title(1, menu_text::output_sources, true, 3, 4, -1);
        r.list(menu_text::aux_2, true, 1, 0, MENU_WORD(outputs.aux_source[1]), src);
        r.list(menu_text::aux_3, true, 1, 1, MENU_WORD(outputs.aux_source[2]), src);
        // In the line4 case the fourth auxiliary output has no row, and the cell at the end of the
        // row stays empty.
        if (!line4)
            r.list(menu_text::aux_4, true, 1, 2, MENU_WORD(outputs.aux_source[3]), src);
        r.title(2, menu_text::output_sources, true, 3, 4, -2);
        // In the line4 case this is the one HDMI output with a source row, so its caption has no
        // number; otherwise it is the first of three.
        r.list(line4 ? menu_text::hdmi : menu_text::hdmi1, true, 2, 0, MENU_WORD(outputs.hdmi_out[0].source), src);
        if (!line4) {
            r.list(menu_text::hdmi2, true, 2, 1, MENU_WORD(outputs.hdmi_out[1].source), src);
            r.list(menu_text::hdmi3, true, 2, 2, MENU_WORD(outputs.hdmi_out[2].source), src);
        }
        r.title(3, menu_text::output_sources, true, 3, 4, -3);
        r.list(menu_text::hdmi, true, 3, 0, MENU_WORD(outputs.hdmi_colour_mode), lists::hdmi_colour_modes);
        r.title(5, menu_text::multiview, false, 3, 2);
        r.list(menu_text::numbers, true, 5, 0, MENU_WORD(outputs.multi_image[0].source_numbers), lists::off_on);
        r.list(menu_text::status, true, 5, 1, MENU_WORD(outputs.multi_image[0].input_status),
               lists::input_status_modes);
        r.list(menu_text::labels, true, 5, 2, MENU_WORD(outputs.multi_image[0].label_flag), lists::off_on);
        r.title(6, menu_text::multiview, true, 3, 2, -1);
        // The two layouts have rows of their own, while the swap, number, status and label
        // settings are offered once and bound to the first multiviewer.
        r.list(menu_text::mv1_layout, true, 6, 0, MENU_WORD(outputs.multi_image[0].layout), lists::multiviewer_layouts);
        r.list(menu_text::mv2_layout, true, 6, 1, MENU_WORD(outputs.multi_image[1].layout), lists::multiviewer_layouts);
        r.list(menu_text::mode, false, 6, 2, MENU_WORD(outputs.multi_image[0].swap_large), lists::swap_modes);
    }
    // Tally and GPI settings belong to the extended menu. As they come last, leaving here does not
    // affect the rows above.
    if (!c.extended())
        return;
    r.title(7, menu_text::tally, false, 1, 1);
    r.list(menu_text::tally, false, 7, 0, MENU_WORD(outputs.tally_output_mode), lists::tally_modes);
    r.title(8, menu_text::gpi_out, false, 3, 2);
    r.list(menu_text::enable, false, 8, 0, MENU_WORD(outputs.gpi_out.enable), lists::off_on);
    r.list(menu_text::mode, true, 8, 1, MENU_WORD(outputs.gpi_out.latch_mode), lists::gpi_latch_modes);
    r.value(menu_text::width, true, 8, 2, MENU_WORD(outputs.gpi_out.pulse_fields));
    r.title(9, menu_text::gpi_out, true, 3, 2, -1);
    r.list(menu_text::trigger, false, 9, 0, MENU_WORD(outputs.gpi_out.trigger_source),
           small ? lists::gpi_triggers_small : lists::gpi_triggers);
    r.value(menu_text::delay, true, 9, 1, MENU_WORD(outputs.gpi_out.hold_fields));
}

// Lays out the sound settings. The programme and auxiliary groups have the same rows on either
// model size but start lower on the small one.
void build_audio(build_context& c)
{
    page_rows& r = c.r;
    const bool small = c.small();
    r.title(0, menu_text::audio, false, 2, 1);
    r.list(menu_text::fade, true, 0, 0, MENU_WORD(audio.master_audio), lists::master_audio_modes, true);
    r.list(menu_text::src, true, 0, 1, MENU_WORD(audio.programme_audio_mode),
           small ? lists::programme_audio_modes_small : lists::programme_audio_modes, true);
    // The row of the programme group: 2 normally, or 4 when the small model's routing group takes
    // row 2. The auxiliary group follows two rows further down, on 4 or 6, so a blank row stays
    // between the groups.
    int row = 2;
    if (small) {
        r.title(2, menu_text::routing, false, 1, 1);
        r.list(menu_text::src, true, 2, 0, MENU_WORD(audio.routing_option), lists::routing_options, true);
        row = 4;
    }
    r.title(row, menu_text::program);
    r.list(menu_text::fade, true, row, 0, MENU_WORD(audio.programme_transition_law), lists::transition_laws, true);
    r.value(menu_text::audio_level, true, row, 1, MENU_WORD(audio.programme_level));
    r.value(menu_text::delay, true, row, 2, MENU_WORD(audio.programme_delay));
    row += 2;
    r.title(row, menu_text::aux);
    r.list(menu_text::src, true, row, 0, MENU_WORD(audio.aux_audio_mode),
           small ? lists::aux_audio_modes_small : lists::aux_audio_modes, true);
    r.value(menu_text::audio_level, true, row, 1, MENU_WORD(audio.aux_level));
    r.value(menu_text::delay, true, row, 2, MENU_WORD(audio.aux_delay));
}

// Lays out the file page, whose rows depend on the chosen file kind. The choice of kind is on row
// 0 and is added before the switch, so it is there even for a kind that has no rows of its own and
// can be used to leave it.
void build_files(build_context& c)
{
    page_rows& r = c.r;
    const bool ext = c.extended();
    const bool small = c.small();
    const std::int32_t kind = c.in.get_int(word::file_kind);
    r.title(0, menu_text::file_type, false, 1, 1);
    r.list(menu_text::file_type, false, 0, 0, word::file_kind, lists::file_kinds);
    // This is -1 for memories and multiviewer files. Their paths through the switch do not use it,
    // and a new case must not either unless media_block_word() knows its kind.
    const std::int32_t block = media_block_word(kind);
    switch (kind) {
    case kind_memories:
        r.title(1, menu_text::load_memory, false, 2, 1);
        r.value(menu_text::memory_number, true, 1, 0, word::memory_number);
        r.action(action_kind::memory_load, 0, menu_text::load, menu_text::load_memory, true, 1, 1,
                 action_target::memory_block, 0, true);
        // The rows for loading and saving are bound to the same number word, so a number entered
        // in one is also the number used by the other.
        r.title(3, menu_text::save_memory);
        r.value(menu_text::memory_number, true, 3, 0, word::memory_number);
        r.action(action_kind::memory_save, 0, menu_text::save, menu_text::save_memory, true, 3, 1,
                 action_target::memory_block, 0, true);
        r.watch(word::memory_change_count);
        break;
    case kind_stills: {
        const lists::id buffers = small ? lists::still_buffers_small : lists::still_buffers;
        r.title(1, menu_text::load_still);
        r.action(action_kind::media_load, 0, menu_text::load, menu_text::load_still, true, 1, 0,
                 action_target::media_block, kind, true);
        // The block's first word is the number of the still. The save group below is bound to the
        // same number and buffer words, so the choice made for loading carries over to saving.
        r.value(menu_text::number, true, 1, 1, block);
        r.list(menu_text::buffer, false, 1, 2, block + word::media_buffer, buffers);
        r.title(5, menu_text::save_still);
        r.action(action_kind::media_save, 0, menu_text::save, menu_text::save_still, true, 5, 0,
                 action_target::media_block, kind, true);
        r.list(menu_text::buffer, false, 5, 1, block + word::media_buffer, buffers);
        r.value(menu_text::number, true, 5, 2, block);
        if (ext)
            r.action(action_kind::media_delete, 0, menu_text::delete_still, menu_text::delete_still, true, 6, 2,
                     action_target::media_block, kind, true);
        r.title(7, menu_text::grab_still, false, 2, 1);
        // Grabbing has a buffer word of its own, apart from the one in the block, so choosing
        // where to grab does not change the buffer for loading and saving. The action is given
        // that word and not the media block.
        r.action(action_kind::grab_still, 0, menu_text::grab, menu_text::grab_still, true, 7, 0, action_target::control,
                 word::still_buffer, true);
        r.list(menu_text::buffer, false, 7, 1, word::still_buffer, lists::grab_buffers);
        r.info_panel(info_panel_kind::still_icons, kind);
        // The count lies in the block of the kind being shown, so the word watched is a different
        // one for stills, clips and logos.
        r.watch(block + word::media_change_count);
        break;
    }
    case kind_clips:
        r.title(1, menu_text::load_clip);
        r.action(action_kind::clip_load, 0, menu_text::load, menu_text::load_clip, true, 1, 0,
                 action_target::media_block, kind, true);
        r.value(menu_text::clip_number, true, 1, 1, block);
        r.action(action_kind::clip_settings_dialog, 0, menu_text::clip_settings, menu_text::clip_settings, true, 1, 2,
                 action_target::nothing, 0, true);
        r.action(action_kind::clip_clear, 0, menu_text::clear_clip, menu_text::clear_clip, true, 5, 0,
                 action_target::media_block, kind, true);
        // Deleting is offered in the extended menu alone, for clips as for stills and logos.
        // Clearing is a separate action and is available in both menus.
        if (ext)
            r.action(action_kind::clip_delete, 0, menu_text::delete_clip, menu_text::delete_clip, true, 5, 2,
                     action_target::media_block, kind, true);
        r.info_panel(info_panel_kind::clip_icons, kind);
        r.watch(block + word::media_change_count);
        break;
    case kind_logos:
    case kind_ani_logos: {
        // Still and animated logos share one layout. They differ in captions, in the kind handed
        // to the actions, in the icons shown and, through block, in the words the rows are bound
        // to.
        const bool ani = kind == kind_ani_logos;
        const menu_text::id title = ani ? menu_text::load_ani_logo : menu_text::load_logo;
        r.title(1, title);
        r.action(action_kind::logo_load, 0, menu_text::load, title, true, 1, 0, action_target::media_block, kind, true);
        r.value(ani ? menu_text::ani_logo_number : menu_text::logo_number, true, 1, 1, block);
        r.list(menu_text::buffer, false, 1, 2, block + word::media_buffer, lists::logo_buffers);
        const menu_text::id clear = ani ? menu_text::clear_ani_logo : menu_text::clear_logo;
        r.action(action_kind::logo_clear, 0, clear, clear, true, 5, 0, action_target::media_block, kind, true);
        if (ext) {
            const menu_text::id del = ani ? menu_text::delete_ani_logo : menu_text::delete_logo;
            r.action(action_kind::logo_delete, 0, del, del, true, 5, 2, action_target::media_block, kind, true);
        }
        r.title(7, menu_text::logo_1);
        // The positions belong to the two logo keyers and not to the files, so both logo kinds
        // show and edit the same four words.
        r.value(menu_text::x, true, 7, 0, MENU_WORD(switcher.logo_keyer[0].position.x));
        r.value(menu_text::y, true, 7, 1, MENU_WORD(switcher.logo_keyer[0].position.y));
        r.title(8, menu_text::logo_2);
        r.value(menu_text::x, true, 8, 0, MENU_WORD(switcher.logo_keyer[1].position.x));
        r.value(menu_text::y, true, 8, 1, MENU_WORD(switcher.logo_keyer[1].position.y));
        r.info_panel(ani ? info_panel_kind::ani_logo_icons : info_panel_kind::logo_icons, kind);
        r.watch(block + word::media_change_count);
        break;
    }
    default: break;
    }
    // The tests run from left to right, and usb_import_present() is asked last, so it is not
    // called in the basic menu or for a kind outside the known range. The range test relies on the
    // kinds being numbered without gaps from memories to multiviewer files.
    if (ext && kind >= kind_memories && kind <= kind_multiviewer && c.in.usb_import_present(kind)) {
        // Written on every build that adds the button, so it can appear repeatedly while the page
        // is rebuilt with import files present.
        console_line::adding_import_button.print();
        r.title(9, menu_text::usb, false, 1, 1);
        r.action(action_kind::usb_import, 0, menu_text::import, menu_text::import, true, 9, 0, action_target::number,
                 kind, true);
    }
    // The kind chose the whole layout through the switch, so it is watched whatever kind is shown,
    // including one that adds no rows of its own.
    r.watch(word::file_kind);
}

// Lays out the system settings. Rows that do not apply are left out without moving the others, so
// each group has a fixed row; row 8 alone is shared, between the software upgrade and the network
// buttons.
void build_setup(build_context& c)
{
    page_rows& r = c.r;
    r.title(0, menu_text::video_standard);
    r.action(action_kind::set_standard_dialog, 0, menu_text::video_standard, menu_text::video_standard, true, 0, 0,
             action_target::control, word::video_standard, true);
    r.list(menu_text::dsp, true, 0, 1, MENU_WORD(system.audio_dsp_mode), lists::dsp_modes);
    r.action(action_kind::save_system, 0, menu_text::save_setup, menu_text::save_setup, true, 0, 2,
             action_target::memory_block, 0, true);
    r.title(1, menu_text::genlock);
    r.list(menu_text::enable, false, 1, 0, MENU_WORD(system.genlock.on), lists::off_on);
    r.value(menu_text::h_phase, true, 1, 1, MENU_WORD(system.genlock.h_phase));
    r.value(menu_text::v_phase, true, 1, 2, MENU_WORD(system.genlock.v_phase));
    const std::int32_t standard = c.in.get_int(word::video_standard);
    // The second output format is for the larger models, and only in a standard whose timing is a
    // 3G mode. In other cases row 2 stays empty.
    if (!c.small() && video_standard_row_of(standard).timing().mode_3g()) {
        r.title(2, menu_text::output_3g, false, 1, 1);
        // The standard's number picks the list: 0 gives the 60 Hz list, 1 the 59.94 and 2 the 50.
        // This holds only while the standards with 3G timing are numbered 0 to 2 in that order and
        // the three lists are neighbours in list_table.
        r.list(menu_text::output_3g, false, 2, 0, MENU_WORD(system.secondary_output_format),
               lists::secondary_formats_60 + standard);
    }
    r.title(3, menu_text::menus, false, 1, 1);
    r.list(menu_text::menus, false, 3, 0, word::extended_menus, lists::menu_levels);
    r.value(menu_text::panel, true, 3, 1, MENU_WORD(system.system_setting_23));
    r.title(4, menu_text::menu);
    r.list(menu_text::menu, false, 4, 0, MENU_WORD(system.menu_style), lists::menu_styles);
    r.value(menu_text::menu_key, true, 4, 1, MENU_WORD(system.menu_key_mode));
    r.list(menu_text::place, true, 4, 2, MENU_WORD(system.menu_position), lists::menu_positions);
    r.title(5, menu_text::auto_save, false, 1, 1);
    r.list(menu_text::enable, false, 5, 0, word::auto_save, lists::off_on);
    r.title(6, menu_text::reset, false, 2, 1);
    r.action(action_kind::restore_defaults, 0, menu_text::defaults, menu_text::restore_factory_defaults, true, 6, 0,
             action_target::control_tree, 0, true);
    r.action(action_kind::delete_input_names, 0, menu_text::input_names, menu_text::delete_input_names, true, 6, 1,
             action_target::control_tree, 0, true);
    r.title(7, menu_text::language, false, 1, 1);
    r.list(menu_text::enable, false, 7, 0, word::menu_language, lists::languages);
    // An upgrade found on the USB stick takes the place of the network buttons on row 8, and is
    // offered in the basic menu too. Without one, the network buttons appear in the extended menu
    // only.
    if (c.in.usb_software_present()) {
        r.title(8, menu_text::software, false, 1, 1);
        r.action(action_kind::software_upgrade, 0, menu_text::upgrade, menu_text::software_upgrade, true, 8, 0,
                 action_target::nothing, 0, true);
    } else if (c.extended()) {
        r.action(action_kind::network_dialog, 0, menu_text::network, menu_text::network, true, 8, 0,
                 action_target::network_group, 0, true);
        r.action(action_kind::reset_network, 0, menu_text::net_reset, menu_text::reset_network_settings, true, 8, 1,
                 action_target::network_group, 0, true);
    }
    // Column 2 is left free by both branches above, so the temperature can be added on row 8
    // whichever of them ran, or neither.
    if (c.in.get_int(word::build_number) > 2)
        r.value(menu_text::temp, true, 8, 2, MENU_WORD(status.fpga_temperature[1]));
    r.info_panel(info_panel_kind::system_info, 0);
    r.watch(MENU_WORD(system.menu_style));
    r.watch(MENU_WORD(system.menu_key_mode));
    // The menu level decides whether the network buttons are added, so changing it on row 3 of
    // this page alters the page itself.
    r.watch(word::extended_menus);
    r.watch(word::menu_language);
}

}  // namespace

// Entry point that adds the rows of one page to rows. The page number selects the builder, and in
// supplies the state the layout depends on. It is not a read-only call: the keyer and chroma pages
// may reset the stored keyer selection through in.
void build_page(int page, page_inputs& in, page_rows& rows)
{
    // Lives for this call alone and holds references to both arguments, so the builders work
    // directly on the caller's objects.
    build_context c{in, rows};
    switch (page) {
    case page::start: build_start(c); break;
    case page::keyer: build_keyer(c); break;
    case page::chroma: build_chroma(c); break;
    case page::pinp: build_pinp(c); break;
    case page::flex: build_flex(c); break;
    case page::inputs: build_inputs(c); break;
    case page::outputs: build_outputs(c); break;
    case page::audio: build_audio(c); break;
    case page::files: build_files(c); break;
    case page::setup: build_setup(c); break;
    // An unknown page number adds no rows and reports no error; rows stays as the caller passed
    // it.
    default: break;
    }
}

}  // namespace menu_pages
