/*
 * Connects the row descriptions of the menu pages to live controls. bind_page makes a page_binder
 * and runs build_page with it; each row call looks up its control by record word and adds the
 * matching entry to the CTarvos_Menu. Lookups go through control_of_word, which walks the tree
 * once and keeps a map from word to control, shared by callers under a lock. tree_inputs uses the
 * same lookup to read and write values while a page is being built.
 */
#include "menu/menu_page_binder.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "state/control_tree.h"
#include "state/switcher_state.h"
#include "menu/info_panels.h"

namespace menu_pages {

namespace {

// The record words of one tree's controls, found once.
class word_index final : public control_visitor {
public:
    explicit word_index(CTarvos_Control& tree) : tree_(&tree) {}
    void enter(const char*) override {}
    void leave() override {}
    // Groups are ignored, so the controls end up in one flat list in visiting order. That order
    // decides which control is kept when two are bound to the same word.
    void control(CControl_Object& c) override { found_.push_back(&c); }

    CTarvos_Control* tree_;
    std::vector<CControl_Object*> found_;
};

// Holds the map of one tree at a time. The tree and the record base together tell whether the map
// still fits; lock guards all the other members.
struct index_cache {
    std::mutex lock;
    CTarvos_Control* tree = nullptr;
    const void* base = nullptr;
    std::map<std::int32_t, CControl_Object*> words;
};

// The object is allocated once and not deleted, so it can still be used while static objects are
// destroyed at exit.
index_cache& cache()
{
    static index_cache* c = new index_cache;
    return *c;
}

// The record the tree is bound to: the word of its first status control.
const char* record_base(CTarvos_Control& tree)
{
    // Steps back from a known word to the start of the record, counting in bytes at four per word:
    // a control at word 5 would lie 20 bytes after the base.
    const void* w = tree.status.version.version_word_0.bound_word();
    return static_cast<const char*>(w) - STATE_WORD_OF(status.version_word_0) * 4;
}

}  // namespace

CControl_Object* control_of_word(CTarvos_Control& tree, std::int32_t word)
{
    // The keyer selection is a menu selector and not a word of the record, so it is handled before
    // the range check.
    if (word == bind_keyer_selection)
        return &tree.menu_selector[0];
    if (word < 0 || static_cast<std::size_t>(word) >= switcher_state_words)
        return nullptr;
    index_cache& c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    const char* base = record_base(tree);
    // The map is built again for another tree, and also when the same tree has been bound to
    // another record. Callers that alternate between two trees cause a full walk at each switch.
    if (c.tree != &tree || c.base != base) {
        word_index walk(tree);
        tree.visit(walk);
        c.words.clear();
        for (CControl_Object* ctl : walk.found_) {
            const char* w = static_cast<const char*>(ctl->bound_word());
            // Controls bound outside the record are left out. A control 12 bytes after the base is
            // stored as word 3, and emplace keeps the first control found for a word.
            if (w >= base && w < base + sizeof(switcher_state))
                c.words.emplace(static_cast<std::int32_t>((w - base) / 4), ctl);
        }
        c.tree = &tree;
        c.base = base;
    }
    const auto it = c.words.find(word);
    return it == c.words.end() ? nullptr : it->second;
}

tree_inputs::tree_inputs(CTarvos_Control& tree, int line, int variant_number) : tree_(tree)
{
    product_line = line;
    variant = variant_number;
}

// A word without a control reads as 0, which the caller cannot tell from a stored 0; set_int drops
// a write to such a word without a message.
std::int32_t tree_inputs::get_int(std::int32_t word) const
{
    CControl_Object* c = control_of_word(tree_, word);
    return c != nullptr ? c->get_int() : 0;
}

void tree_inputs::set_int(std::int32_t word, std::int32_t v)
{
    if (CControl_Object* c = control_of_word(tree_, word))
        c->set_int(v);
}

page_binder::page_binder(CTarvos_Menu& page, CTarvos_Control& tree, owned_lists& lists, resolver resolve, void* context)
    : page_(page), tree_(tree), lists_(lists), resolve_(resolve), context_(context)
{
    // Each binder fills the lists from the start again, overwriting those handed to buttons of an
    // earlier build. The page's old entries must therefore be out of use by then.
    lists_.used = 0;
}

CControl_Object* page_binder::control(std::int32_t word)
{
    // The resolver comes first, so a dialog can supply its own control for a word before the tree
    // is searched. A miss in both is counted and printed, and the null result makes value, list
    // and watch skip their row.
    CControl_Object* c = resolve_ != nullptr ? resolve_(context_, word) : nullptr;
    if (c == nullptr)
        c = control_of_word(tree_, word);
    if (c == nullptr) {
        ++unbound;
        std::printf("menu page: no control for word %d\n", static_cast<int>(word));
    }
    return c;
}

void page_binder::title(int row, int caption, bool hidden, int width, int height, int offset)
{
    page_.add_title(row, caption, hidden, width, height, offset);
}

void page_binder::value(int caption, bool show_caption, int row, int column, std::int32_t word)
{
    if (CControl_Object* c = control(word))
        page_.add_value_button(caption, show_caption, row, column, *c);
}

void page_binder::list(int caption, bool show_caption, int row, int column, std::int32_t word, int list_number,
                       bool pooled)
{
    CControl_Object* c = control(word);
    const selection_entry* entries = menu_pages::selection_list(list_number);
    if (c == nullptr || entries == nullptr)
        return;
    // The leading :: is needed: inside this namespace the plain name means the function called
    // above, not the list type.
    const ::selection_list* l = nullptr;
    if (pooled) {
        l = page_.build_selection_list(entries);
    } else if (lists_.used < owned_lists::capacity) {
        ::selection_list& own = lists_.list[lists_.used++];
        // Own lists are copied into the page's storage. Once 24 are used, l stays null and the row
        // gets no button.
        CTarvos_Menu::copy_selection_list(own, entries);
        l = &own;
    }
    if (l != nullptr)
        page_.add_list_button(caption, show_caption, row, column, *c, l);
}

void page_binder::action(int kind, int value, int caption, int second_caption, bool show_caption, int row, int column,
                         action_target target, std::int32_t arg, bool confirm)
{
    // Stays null for targets without an object and for a media kind not listed. A control that is
    // not found also gives null, but unlike the other rows the button is still added.
    void* object = nullptr;
    switch (target) {
    case action_target::control: object = control(arg); break;
    case action_target::memory_block: object = &tree_.file.mem; break;
    case action_target::media_block:
        switch (arg) {
        case kind_stills: object = &tree_.file.still; break;
        case kind_clips: object = &tree_.file.clip; break;
        case kind_logos: object = &tree_.file.logo; break;
        case kind_ani_logos: object = &tree_.file.ani_logo; break;
        default: break;
        }
        break;
    case action_target::control_tree: object = &tree_; break;
    case action_target::network_group: object = &tree_.system.network; break;
    case action_target::nothing:
    case action_target::number: break;
    }
    // The value goes in the upper 16 bits and the kind in the lower: kind 2 with value 3 gives
    // 0x00030002. The mask keeps a negative kind from spilling into the value.
    const std::uint32_t kv = (static_cast<std::uint32_t>(value) << 16) | (static_cast<std::uint32_t>(kind) & 0xffffu);
    Cmenu_action_button* b = page_.add_action_button(static_cast<std::int32_t>(kv), caption, second_caption,
                                                     show_caption, row, column, object, arg);
    if (b == nullptr)
        return;
    b->confirm = confirm;
    b->bound_target = static_cast<std::int32_t>(target);
}

void page_binder::watch(std::int32_t word)
{
    if (CControl_Object* c = control(word))
        page_.add_watch(*c, 1);
}

void page_binder::info_panel(int kind, std::int32_t arg)
{
    // The pointer loses its type here, and draw_menu_info_panel casts it back by kind: version
    // info for system_info, a control for the rest. The two choices must agree. The direct lookup
    // means a missing control is passed on as null and not counted in unbound.
    const void* data = nullptr;
    if (kind == info_panel_kind::system_info)
        data = &tree_.status.version;
    else
        data = control_of_word(tree_, media_block_word(arg));
    page_.set_info_panel(kind, data);
}

void bind_page(int index, CTarvos_Menu& page, CTarvos_Control& tree, owned_lists& lists, tree_inputs& in)
{
    // The binder lives only for this call. It empties the lists but not the page, so the caller
    // resets the page first, as menu_manager does before each build.
    page_binder binder(page, tree, lists);
    build_page(index, in, binder);
}

}  // namespace menu_pages
