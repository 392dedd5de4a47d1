// Control groups of the switcher section: banks, keyers, downstream keyers,
// fade to black, picture-in-picture, flex sources and logo keyers.
#include "state/control_tree.h"

using namespace tree_build;

// ---------------------------------------------------------------------------
// Wipe

CVX_Wipe_Ctrl::CVX_Wipe_Ctrl(wipe_settings* w)
    : pattern(int_ctl(&w->pattern, wipe_pattern_first, wipe_pattern_first, wipe_pattern_last)),
      transition_position(float_ctl(&w->transition_position, fmt_percent, 0.0f, 0.0f, 100.0f)), position(&w->position),
      rotation(float_ctl(&w->rotation, fmt_whole_or_decimal, 0.0f, -16.0f, 16.0f, true)),
      softness(float_ctl(&w->softness, fmt_percent, 0.0f, 0.0f, 100.0f)),
      softness_balance(float_ctl(&w->softness_balance, fmt_percent, 0.0f, -100.0f, 100.0f)),
      border_width(float_ctl(&w->border_width, fmt_percent, 1.0f, 0.0f, 100.0f)),
      border_on(int_ctl(&w->border_on, 0, 0, 1)), colour_1(&w->colour_1),
      border_source(int_ctl(&w->border_source, 0, 0, 20)), colour_2(&w->colour_2)
{}

// Position and the two colours are nested groups, the rest are single controls; a restore of the
// wipe covers them all, as none is kept.
auto CVX_Wipe_Ctrl::members()
{
    return members_of<&CVX_Wipe_Ctrl::pattern, &CVX_Wipe_Ctrl::transition_position, &CVX_Wipe_Ctrl::position,
                      &CVX_Wipe_Ctrl::rotation, &CVX_Wipe_Ctrl::softness, &CVX_Wipe_Ctrl::softness_balance,
                      &CVX_Wipe_Ctrl::border_width, &CVX_Wipe_Ctrl::border_on, &CVX_Wipe_Ctrl::colour_1,
                      &CVX_Wipe_Ctrl::border_source, &CVX_Wipe_Ctrl::colour_2>(*this);
}

// transition_position is restored too and goes to 0, together with the look of the wipe.
void CVX_Wipe_Ctrl::restore_defaults() { restore_list(members()); }

void CVX_Wipe_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_Wipe_Ctrl", members()); }

// ---------------------------------------------------------------------------
// Keyer parts

CVX_Linear_Key_Ctrl::CVX_Linear_Key_Ctrl(linear_key* k)
    : key_level(float_ctl(&k->key_level, fmt_percent, 100.0f, 0.0f, 100.0f)),
      clip(float_ctl(&k->clip, fmt_percent, 0.0f, -100.0f, 100.0f)),
      gain(float_ctl(&k->gain, fmt_gain, 1.0f, 0.0f, 16.0f)),
      key_mode(int_ctl(&k->key_mode, key_mode_linear, key_mode_linear, key_mode_preset)),
      invert(int_ctl(&k->invert, 0, 0, 1)),
      key_type(int_ctl(&k->key_type, key_type_self, key_type_self, key_type_pinp_or_self)),
      internal_key(int_ctl(&k->internal_key, 0, 0, 1)), fill_colour(&k->fill_colour)
{}

// fill_colour is the one nested group in this list; its controls are restored through it and need
// no entries of their own.
auto CVX_Linear_Key_Ctrl::members()
{
    return members_of<&CVX_Linear_Key_Ctrl::key_level, &CVX_Linear_Key_Ctrl::clip, &CVX_Linear_Key_Ctrl::gain,
                      &CVX_Linear_Key_Ctrl::key_mode, &CVX_Linear_Key_Ctrl::invert, &CVX_Linear_Key_Ctrl::key_type,
                      &CVX_Linear_Key_Ctrl::internal_key, &CVX_Linear_Key_Ctrl::fill_colour>(*this);
}

void CVX_Linear_Key_Ctrl::restore_defaults() { restore_list(members()); }

void CVX_Linear_Key_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_Linear_Key_Ctrl", members()); }

// The default ramp runs from 10 to 20. ramp_start may go down to -100 while ramp_end stops at 0,
// and each limit holds for its own control alone: nothing here keeps the start below the end.
CVX_Chroma_Key_Ctrl::CVX_Chroma_Key_Ctrl(chroma_key* k)
    : on(int_ctl(&k->on, 0, 0, 1)), colour(&k->colour),
      hue_acceptance(float_ctl(&k->hue_acceptance, fmt_whole, 160.0f, 0.0f, 360.0f)),
      ramp_end(float_ctl(&k->ramp_end, fmt_percent, 20.0f, 0.0f, 100.0f)),
      ramp_start(float_ctl(&k->ramp_start, fmt_percent, 10.0f, -100.0f, 100.0f)),
      sector_angle(float_ctl(&k->sector_angle, fmt_whole_or_decimal, 160.0f, 0.0f, 360.0f)),
      inner_sector_share(float_ctl(&k->inner_sector_share, fmt_percent, 0.0f, 0.0f, 100.0f)),
      luma_weight_above(float_ctl(&k->luma_weight_above, fmt_percent, 0.0f, 0.0f, 100.0f)),
      luma_weight_below(float_ctl(&k->luma_weight_below, fmt_percent, 0.0f, 0.0f, 100.0f)),
      key_kind(int_ctl(&k->key_kind, 0, 0, 1)), filter_size(int_ctl(&k->filter_size, 0, 0, 7)),
      filter_extension_1(float_ctl(&k->filter_extension_1, fmt_one_decimal, 0.0f, 0.0f, 7.0f)),
      filter_extension_2(float_ctl(&k->filter_extension_2, fmt_one_decimal, 0.0f, 0.0f, 7.0f))
{
    // A key colour starts at green.
    colour.hue.set_default(110.0f);
    // Together with hue 110 this replaces the colour group's own defaults for this key colour
    // only. Saturation is not touched and keeps the default it was built with.
    colour.value.set_default(80.0f);
}

auto CVX_Chroma_Key_Ctrl::members()
{
    // filter_size is kept: a restore leaves it as it is but still puts the two filter extensions
    // back to 0. Visitors see it like the other members.
    return members_of<&CVX_Chroma_Key_Ctrl::on, &CVX_Chroma_Key_Ctrl::colour, &CVX_Chroma_Key_Ctrl::hue_acceptance,
                      &CVX_Chroma_Key_Ctrl::ramp_end, &CVX_Chroma_Key_Ctrl::ramp_start,
                      &CVX_Chroma_Key_Ctrl::sector_angle, &CVX_Chroma_Key_Ctrl::inner_sector_share,
                      &CVX_Chroma_Key_Ctrl::luma_weight_above, &CVX_Chroma_Key_Ctrl::luma_weight_below,
                      &CVX_Chroma_Key_Ctrl::key_kind, kept<&CVX_Chroma_Key_Ctrl::filter_size>,
                      &CVX_Chroma_Key_Ctrl::filter_extension_1, &CVX_Chroma_Key_Ctrl::filter_extension_2>(*this);
}

void CVX_Chroma_Key_Ctrl::restore_defaults() { restore_list(members()); }

void CVX_Chroma_Key_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_Chroma_Key_Ctrl", members()); }

// The four edges default to 0 and the mask to off. Each edge is limited by itself, so left and
// right can both be 100; the limits do not relate opposite edges.
CVX_Mask_Ctrl::CVX_Mask_Ctrl(key_mask* m)
    : left(float_ctl(&m->left, fmt_percent, 0.0f, 0.0f, 100.0f)),
      right(float_ctl(&m->right, fmt_percent, 0.0f, 0.0f, 100.0f)),
      top(float_ctl(&m->top, fmt_percent, 0.0f, 0.0f, 100.0f)),
      bottom(float_ctl(&m->bottom, fmt_percent, 0.0f, 0.0f, 100.0f)), on(int_ctl(&m->on, 0, 0, 1))
{}

auto CVX_Mask_Ctrl::members()
{
    return members_of<&CVX_Mask_Ctrl::left, &CVX_Mask_Ctrl::right, &CVX_Mask_Ctrl::top, &CVX_Mask_Ctrl::bottom,
                      &CVX_Mask_Ctrl::on>(*this);
}

void CVX_Mask_Ctrl::restore_defaults() { restore_list(members()); }

void CVX_Mask_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_Mask_Ctrl", members()); }

// Serves both the bank keyers and the downstream keyers, so the defaults are neutral and the owner
// adjusts them afterwards. link_source has a narrower range than the other sources: 1 to 20
// against 0 to 21, so 0 and 21 are in range for fill and key but not for the link.
CVX_Keyer_Ctrl::CVX_Keyer_Ctrl(keyer* k)
    : on_air(int_ctl(&k->on_air, 0, 0, 1)), fill_source(int_ctl(&k->fill_source, 0, 0, 21)),
      key_source(int_ctl(&k->key_source, 0, 0, 21)), bus_link(int_ctl(&k->bus_link, 0, 0, 1)),
      link_source(int_ctl(&k->link_source, 1, 1, 20)), linear(&k->linear), chroma(&k->chroma), mask(&k->mask)
{}

// The linear and chroma parts are both listed whatever the key mode is, so a restore also resets
// the settings of the part that is not in use.
auto CVX_Keyer_Ctrl::members()
{
    return members_of<&CVX_Keyer_Ctrl::on_air, &CVX_Keyer_Ctrl::fill_source, &CVX_Keyer_Ctrl::key_source,
                      &CVX_Keyer_Ctrl::bus_link, &CVX_Keyer_Ctrl::link_source, &CVX_Keyer_Ctrl::linear,
                      &CVX_Keyer_Ctrl::chroma, &CVX_Keyer_Ctrl::mask>(*this);
}

void CVX_Keyer_Ctrl::restore_defaults() { restore_list(members()); }

void CVX_Keyer_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_Keyer_Ctrl", members()); }

// ---------------------------------------------------------------------------
// Bank

CVX_Me_Trans_Ctrl::CVX_Me_Trans_Ctrl(me_transition* t)
    : background(int_ctl(&t->background, 1, 0, 1)), key_1(int_ctl(&t->key_1, 0, 0, 1)),
      key_2(int_ctl(&t->key_2, 0, 0, 1)), swap_layers(int_ctl(&t->swap_layers, 0, 0, 1)),
      no_swap(int_ctl(&t->no_swap, 0, 0, 1)), reverse(int_ctl(&t->reverse, 0, 0, 1)),
      flip_flop(int_ctl(&t->flip_flop, 0, 0, 1))
{}

// With the constructor's defaults a restore selects the background alone: background goes to 1 and
// the two keys and the other options go to 0.
auto CVX_Me_Trans_Ctrl::members()
{
    return members_of<&CVX_Me_Trans_Ctrl::background, &CVX_Me_Trans_Ctrl::key_1, &CVX_Me_Trans_Ctrl::key_2,
                      &CVX_Me_Trans_Ctrl::swap_layers, &CVX_Me_Trans_Ctrl::no_swap, &CVX_Me_Trans_Ctrl::reverse,
                      &CVX_Me_Trans_Ctrl::flip_flop>(*this);
}

void CVX_Me_Trans_Ctrl::restore_defaults() { restore_list(members()); }

void CVX_Me_Trans_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_Me_Trans_Ctrl", members()); }

// The program and preset defaults differ, 1 and 2, so a restored bank does not have the same
// source on both. The control for layer_order is bound to its first word alone.
CVX_Mix_Eff_Ctrl::CVX_Mix_Eff_Ctrl(mix_effect* m)
    : wipe(&m->wipe),
      keyer(make_array<CVX_Keyer_Ctrl, 4>([m](std::size_t k) { return CVX_Keyer_Ctrl(&m->keyers[k]); })),
      next_transition(&m->next_transition), program_source(int_ctl(&m->program_source, 1, 0, 21)),
      preset_source(int_ctl(&m->preset_source, 2, 0, 21)),
      transition_type(int_ctl(&m->transition_type, transition_mix, transition_mix, transition_push_squeeze)),
      layer_order_0(int_ctl(&m->layer_order[0], 0, 0, 1))
{
    // Gives the keyers different fill sources: keyer[0] gets 1 and keyer[3] gets 4, all within the
    // 0 to 21 limits. CVX_Keyer_Ctrl cannot do this itself, since it does not know its index. The
    // record's words stay unchanged until a reset.
    for (std::size_t k = 0; k < keyer.size(); ++k)
        keyer[k].fill_source.set_default(static_cast<std::int32_t>(k + 1));
    // The first keyer of each bank defaults to chroma; the other three keep the linear default
    // from CVX_Linear_Key_Ctrl. This alters key_mode alone: the chroma group's own on switch still
    // defaults to 0.
    keyer[0].linear.key_mode.set_default(key_mode_chroma);
}

auto CVX_Mix_Eff_Ctrl::members()
{
    // The keyers are restored with the defaults set in the constructor body, because those live in
    // the controls themselves and not in this list.
    return members_of<&CVX_Mix_Eff_Ctrl::wipe, &CVX_Mix_Eff_Ctrl::keyer, &CVX_Mix_Eff_Ctrl::next_transition,
                      &CVX_Mix_Eff_Ctrl::program_source, &CVX_Mix_Eff_Ctrl::preset_source,
                      &CVX_Mix_Eff_Ctrl::transition_type, &CVX_Mix_Eff_Ctrl::layer_order_0>(*this);
}

void CVX_Mix_Eff_Ctrl::restore_defaults() { restore_list(members()); }

void CVX_Mix_Eff_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_Mix_Eff_Ctrl", members()); }

// ---------------------------------------------------------------------------
// Downstream transition, fade to black

CVX_Dsk_Trans_Ctrl::CVX_Dsk_Trans_Ctrl(dsk_transition_select* d)
    : dsk_1(int_ctl(&d->dsk_1, 0, 0, 1)), dsk_2(int_ctl(&d->dsk_2, 0, 0, 1))
{}

// Both selections default to 0, so after a restore neither downstream keyer is selected for the
// transition.
auto CVX_Dsk_Trans_Ctrl::members() { return members_of<&CVX_Dsk_Trans_Ctrl::dsk_1, &CVX_Dsk_Trans_Ctrl::dsk_2>(*this); }

void CVX_Dsk_Trans_Ctrl::restore_defaults() { restore_list(members()); }

void CVX_Dsk_Trans_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_Dsk_Trans_Ctrl", members()); }

// on, black and position are separate words with separate defaults. A restore clears all three, so
// the position does not stay partway while the switches read off.
CVX_Ftb_Ctrl::CVX_Ftb_Ctrl(fade_to_black_settings* f)
    : on(int_ctl(&f->on, 0, 0, 1)), black(int_ctl(&f->black, 0, 0, 1)),
      position(float_ctl(&f->position, fmt_whole, 0.0f, 0.0f, 1.0f))
{}

auto CVX_Ftb_Ctrl::members()
{
    return members_of<&CVX_Ftb_Ctrl::on, &CVX_Ftb_Ctrl::black, &CVX_Ftb_Ctrl::position>(*this);
}

void CVX_Ftb_Ctrl::restore_defaults() { restore_list(members()); }

void CVX_Ftb_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_Ftb_Ctrl", members()); }

// ---------------------------------------------------------------------------
// Picture-in-picture

CVX_Tarvos_PinP_Space::CVX_Tarvos_PinP_Space(tile_space* s)
    : x(float_ctl(&s->x, fmt_fraction_percent, 0.0f, -1.0f, 1.0f)),
      y(float_ctl(&s->y, fmt_fraction_percent, 0.0f, -1.0f, 1.0f)),
      size(float_ctl(&s->size, fmt_fraction_percent, 0.4f, 0.0f, 1.0f))
{}

// The group's default place is the centre of the range, 0 and 0. CVX_PinP_Ctrl overrides it for
// each tile, so a restored tile does not end up there.
auto CVX_Tarvos_PinP_Space::members()
{
    return members_of<&CVX_Tarvos_PinP_Space::x, &CVX_Tarvos_PinP_Space::y, &CVX_Tarvos_PinP_Space::size>(*this);
}

void CVX_Tarvos_PinP_Space::restore_defaults() { restore_list(members()); }

void CVX_Tarvos_PinP_Space::visit(control_visitor& v) { visit_list(v, "CVX_Tarvos_PinP_Space", members()); }

// all is a word of its own beside the four sides: setting it here does not write left, right, top
// or bottom, and a restore resets each separately.
CVX_Tenro_Edge_Ctrl::CVX_Tenro_Edge_Ctrl(edge_effect* e)
    : all(float_ctl(&e->all, fmt_percent, 0.0f, 0.0f, 100.0f)),
      left(float_ctl(&e->left, fmt_percent, 0.0f, 0.0f, 100.0f)),
      right(float_ctl(&e->right, fmt_percent, 0.0f, 0.0f, 100.0f)),
      top(float_ctl(&e->top, fmt_percent, 0.0f, 0.0f, 100.0f)),
      bottom(float_ctl(&e->bottom, fmt_percent, 0.0f, 0.0f, 100.0f)),
      softness(float_ctl(&e->softness, fmt_percent, 0.0f, 0.0f, 100.0f))
{}

auto CVX_Tenro_Edge_Ctrl::members()
{
    return members_of<&CVX_Tenro_Edge_Ctrl::all, &CVX_Tenro_Edge_Ctrl::left, &CVX_Tenro_Edge_Ctrl::right,
                      &CVX_Tenro_Edge_Ctrl::top, &CVX_Tenro_Edge_Ctrl::bottom, &CVX_Tenro_Edge_Ctrl::softness>(*this);
}

void CVX_Tenro_Edge_Ctrl::restore_defaults() { restore_list(members()); }

void CVX_Tenro_Edge_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_Tenro_Edge_Ctrl", members()); }

// light_angle is created with wrap on, so its 0 to 360 range is treated as a circle: stepping
// beyond one end continues from the other. The percentage controls beside it do not ask for wrap
// and have real ends. style defaults to plain although its lower limit is none.
CVX_PinP_Border::CVX_PinP_Border(tile_border* b)
    : style(int_ctl(&b->style, border_style_plain, border_style_none, border_style_lit_last)),
      opacity(float_ctl(&b->opacity, fmt_percent, 100.0f, 0.0f, 100.0f)),
      light_angle(float_ctl(&b->light_angle, fmt_whole, 35.0f, 0.0f, 360.0f, true)), colour_1(&b->colour_1),
      colour_2(&b->colour_2), inner_softness(float_ctl(&b->inner_softness, fmt_percent, 2.0f, 0.0f, 100.0f)),
      inner_width(float_ctl(&b->inner_width, fmt_percent, 50.0f, 0.0f, 100.0f)),
      outline_softness(float_ctl(&b->outline_softness, fmt_percent, 0.0f, 0.0f, 100.0f)),
      highlight(float_ctl(&b->highlight, fmt_percent, 70.0f, 0.0f, 100.0f)),
      shadow(float_ctl(&b->shadow, fmt_percent, 40.0f, 0.0f, 100.0f)),
      corner_radius(float_ctl(&b->corner_radius, fmt_percent, 25.0f, 0.0f, 100.0f)), light_colour(&b->light_colour)
{
    // The two border colours get different defaults, hue 0 for the first and hue 60 for the
    // second, both with saturation 80. This has to follow the construction of the colour groups,
    // which is why it stands in the body.
    colour_1.hue.set_default(0.0f);
    colour_1.saturation.set_default(80.0f);
    // Without this the second colour would keep the same group defaults as any freshly built
    // colour. light_colour is deliberately not among the overrides, so it does keep them.
    colour_2.hue.set_default(60.0f);
    colour_2.saturation.set_default(80.0f);
}

auto CVX_PinP_Border::members()
{
    // corner_radius is kept: its default of 25 serves is_default and a direct reset_to_default,
    // while a restore of the border leaves the current radius alone.
    return members_of<&CVX_PinP_Border::style, &CVX_PinP_Border::opacity, &CVX_PinP_Border::light_angle,
                      &CVX_PinP_Border::colour_1, &CVX_PinP_Border::colour_2, &CVX_PinP_Border::inner_softness,
                      &CVX_PinP_Border::inner_width, &CVX_PinP_Border::outline_softness, &CVX_PinP_Border::highlight,
                      &CVX_PinP_Border::shadow, kept<&CVX_PinP_Border::corner_radius>, &CVX_PinP_Border::light_colour>(
        *this);
}

void CVX_PinP_Border::restore_defaults() { restore_list(members()); }

void CVX_PinP_Border::visit(control_visitor& v) { visit_list(v, "CVX_PinP_Border", members()); }

// Tiles default to on, unlike most switches in this section. The sub-groups each get their own
// part of the tile record, so border_width and border are separate groups over separate words.
CVX_PinP_Tile::CVX_PinP_Tile(pinp_tile* t)
    : on(int_ctl(&t->on, 1, 0, 1)), space(&t->space), crop(&t->crop), border_width(&t->border_width), border(&t->border)
{
    // The edge group starts all at 0; a tile's border needs a visible width, so it defaults to 2
    // here. The single sides and the softness keep their 0 defaults.
    border_width.all.set_default(2.0f);
}

auto CVX_PinP_Tile::members()
{
    // Tile restore runs down through these groups, so the kept corner_radius inside border
    // survives here as well.
    return members_of<&CVX_PinP_Tile::on, &CVX_PinP_Tile::space, &CVX_PinP_Tile::crop, &CVX_PinP_Tile::border_width,
                      &CVX_PinP_Tile::border>(*this);
}

void CVX_PinP_Tile::restore_defaults() { restore_list(members()); }

void CVX_PinP_Tile::visit(control_visitor& v) { visit_list(v, "CVX_PinP_Tile", members()); }

namespace {
// Default position of a tile, in the same units as the x and y controls of CVX_Tarvos_PinP_Space,
// whose limits are -1 to 1.
struct tile_place {
    float x, y;
};
// One entry for each tile, with the four sign combinations of 0.2 and 0.1, so the tiles lie
// symmetrically about the centre instead of on top of each other in one spot.
constexpr tile_place tile_places[4] = {{0.2f, 0.1f}, {0.2f, -0.1f}, {-0.2f, 0.1f}, {-0.2f, -0.1f}};
}  // namespace

// Tiles are built in place by index, as controls cannot be copied, and all start with the same
// defaults; the body then tells them apart.
CVX_PinP_Ctrl::CVX_PinP_Ctrl(picture_in_picture* p)
    : tile(make_array<CVX_PinP_Tile, 4>([p](std::size_t k) { return CVX_PinP_Tile(&p->tile[k]); }))
{
    // Tile 2, for example, gets x -0.2 and y 0.1 as its defaults. The loop runs to tile.size() and
    // indexes tile_places with the same k, so the table must have at least as many entries as
    // there are tiles.
    for (std::size_t k = 0; k < tile.size(); ++k) {
        tile[k].space.x.set_default(tile_places[k].x);
        tile[k].space.y.set_default(tile_places[k].y);
        // The same 0.4 as the space group's own default, stated here so that place and size of the
        // four-tile arrangement are set together.
        tile[k].space.size.set_default(0.4f);
    }
}

auto CVX_PinP_Ctrl::members() { return members_of<&CVX_PinP_Ctrl::tile>(*this); }

void CVX_PinP_Ctrl::restore_defaults() { restore_list(members()); }

void CVX_PinP_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_PinP_Ctrl", members()); }

// Binds the head words itself and passes the whole record on to pinp, which binds the tiles. The
// two work on different words of the same picture_in_picture, so no word gets two controls from
// this group.
CVX_Flex_Src_Ctrl::CVX_Flex_Src_Ctrl(picture_in_picture* p)
    : source(make_array<CInt_Control, 5>([p](std::size_t i) { return int_ctl(&p->head.source[i], 0, 0, 31); })),
      key_source(int_ctl(&p->head.key_source, 0, 0, 31)), fill_source(int_ctl(&p->head.fill_source, 0, 0, 31)),
      key_on(int_ctl(&p->head.key_on, 0, 0, 1)), pinp(p)
{}

auto CVX_Flex_Src_Ctrl::members()
{
    // pinp is listed last as a nested group, so restoring a flex source also restores its four
    // tiles to their places, not just its source selection.
    return members_of<&CVX_Flex_Src_Ctrl::source, &CVX_Flex_Src_Ctrl::key_source, &CVX_Flex_Src_Ctrl::fill_source,
                      &CVX_Flex_Src_Ctrl::key_on, &CVX_Flex_Src_Ctrl::pinp>(*this);
}

void CVX_Flex_Src_Ctrl::restore_defaults() { restore_list(members()); }

void CVX_Flex_Src_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_Flex_Src_Ctrl", members()); }

CVX_Logo_Keyer_Ctrl::CVX_Logo_Keyer_Ctrl(logo_keyer_settings* l) : on(int_ctl(&l->on, 0, 0, 1)), position(&l->position)
{}

// The keyer's switch and its position group are restored together: a restored logo keyer is off
// and at its default position.
auto CVX_Logo_Keyer_Ctrl::members()
{
    return members_of<&CVX_Logo_Keyer_Ctrl::on, &CVX_Logo_Keyer_Ctrl::position>(*this);
}

void CVX_Logo_Keyer_Ctrl::restore_defaults() { restore_list(members()); }

void CVX_Logo_Keyer_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_Logo_Keyer_Ctrl", members()); }

// ---------------------------------------------------------------------------
// Switcher section

CVX_Switcher_Ctrl::CVX_Switcher_Ctrl(switcher_section* s)
    : me(make_array<CVX_Mix_Eff_Ctrl, 2>([s](std::size_t i) { return CVX_Mix_Eff_Ctrl(&s->me[i]); })),
      dsk(make_array<CVX_Keyer_Ctrl, 2>([s](std::size_t i) { return CVX_Keyer_Ctrl(&s->dsk[i]); })),
      dsk_transition(&s->dsk_transition), dsk_colour(&s->dsk_colour), fade_to_black(&s->fade_to_black), pinp(&s->pinp),
      flex_source(
          make_array<CVX_Flex_Src_Ctrl, 2>([s](std::size_t i) { return CVX_Flex_Src_Ctrl(&s->flex_source[i]); })),
      logo_keyer(
          make_array<CVX_Logo_Keyer_Ctrl, 2>([s](std::size_t i) { return CVX_Logo_Keyer_Ctrl(&s->logo_keyer[i]); })),
      conversion_done(int_ctl(&s->conversion_done, 0, 0, 1))
{
    // Downstream keyer 1 keys source 1 with separate key source 2.
    dsk[0].fill_source.set_default(1);
    // Differs from the fill default of 1 because this keyer takes its key from a separate source;
    // with the plain default the key source would be 0.
    dsk[0].key_source.set_default(2);
    // The downstream keyers are built from the same class as the bank keyers and would otherwise
    // default to linear. dsk[1] is not adjusted and keeps the linear mode.
    dsk[0].linear.key_mode.set_default(key_mode_luma);
    // Belongs with the key source above: the type defaults to self in CVX_Linear_Key_Ctrl, and the
    // separate type is what goes with a key source of its own. These four overrides form one
    // setting and should be changed together.
    dsk[0].linear.key_type.set_default(key_type_separate);
}

auto CVX_Switcher_Ctrl::members()
{
    // conversion_done is kept, so a restore of the whole section does not turn a recorded 1 back
    // into 0; visitors still see it. Everything else is reset, apart from what the nested groups
    // keep themselves, such as filter_size in a keyer's chroma part.
    return members_of<&CVX_Switcher_Ctrl::me, &CVX_Switcher_Ctrl::dsk, &CVX_Switcher_Ctrl::dsk_transition,
                      &CVX_Switcher_Ctrl::dsk_colour, &CVX_Switcher_Ctrl::fade_to_black, &CVX_Switcher_Ctrl::pinp,
                      &CVX_Switcher_Ctrl::flex_source, &CVX_Switcher_Ctrl::logo_keyer,
                      kept<&CVX_Switcher_Ctrl::conversion_done>>(*this);
}

// The top of the restore for this section: it works down through the nested lists, and each
// control goes to the default left by the last constructor body that set it. For dsk[0] the fill
// source is therefore 1, and for dsk[1] it is the keyer's own 0.
void CVX_Switcher_Ctrl::restore_defaults() { restore_list(members()); }

void CVX_Switcher_Ctrl::visit(control_visitor& v) { visit_list(v, "CVX_Switcher_Ctrl", members()); }
