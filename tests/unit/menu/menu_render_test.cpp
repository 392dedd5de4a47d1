// Every page and dialog of every model, drawn with the built font and
// language file, in both menu modes and the three languages: each button's
// texts are real (no "[nnn]" placeholder, no empty caption), stay inside
// the button and do not overlap each other, for every entry a list offers
// and for the widest values a value button can show. And a page change
// leaves nothing of the old page on the canvas.
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/os.h"
#include "unit/menu/menu_model_fixture.h"
#include "unit/render/menu_files.h"
#include "render/language_table.h"
#include "menu/menu_action_button.h"
#include "menu/menu_actions.h"
#include "menu/tarvos_menu.h"

namespace {

using menu_model_test::MenuModelTest;
namespace code = menu_command_code;

struct drawn_text {
    gadget_rect rect;
    std::u16string text;
    gadget_rect ink;
};

class text_log final : public menu_text_observer {
public:
    void text_drawn(const gadget_rect& rect, const uint16_t* chars, int count, const gadget_rect& ink) override
    {
        texts.push_back({rect, std::u16string(chars, chars + count), ink});
    }
    std::vector<drawn_text> texts;
};

std::string narrow(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// "[nnn]" anywhere in the text.
bool placeholder(const std::u16string& s)
{
    for (size_t i = 0; i + 5 <= s.size(); ++i)
        if (s[i] == u'[' && s[i + 4] == u']' && s[i + 1] >= u'0' && s[i + 1] <= u'9' && s[i + 2] >= u'0' &&
            s[i + 2] <= u'9' && s[i + 3] >= u'0' && s[i + 3] <= u'9')
            return true;
    return false;
}

bool inside(const gadget_rect& in, const gadget_rect& box)
{
    return in.x >= box.x && in.y >= box.y && in.x + in.width <= box.x + box.width &&
           in.y + in.height <= box.y + box.height;
}

bool overlap(const gadget_rect& a, const gadget_rect& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

struct model {
    const char* name;
    int line;
    int variant;
};

std::ostream& operator<<(std::ostream& os, const model& m) { return os << m.name; }

const char* const language_names[] = {"English", "German", "French"};

// One model, one language and one menu mode a test.
class MenuRender : public MenuModelTest, public ::testing::WithParamInterface<std::tuple<model, int, int>> {
protected:
    const model& unit_model() const { return std::get<0>(GetParam()); }

    void SetUp() override
    {
        product_line = unit_model().line;
        variant = unit_model().variant;
        language = std::get<1>(GetParam());
        extended = std::get<2>(GetParam());
        MenuModelTest::SetUp();
        FILE* font = std::fopen(VX_DATA_DIR "/smooth28.fnt", "rb");
        FILE* language = std::fopen(VX_DATA_DIR "/language.txt", "rb");
        if (font == nullptr || language == nullptr) {
            if (font != nullptr)
                std::fclose(font);
            if (language != nullptr)
                std::fclose(language);
            GTEST_SKIP() << "no built font and language file (the font is made only where FreeType is)";
        }
        std::vector<uint8_t> texts;
        for (int c; (c = std::fgetc(language)) != EOF;)
            texts.push_back(static_cast<uint8_t>(c));
        std::fclose(language);
        ::testing::internal::CaptureStdout();
        gadget.font().read_font_stream(font);
        std::string why;
        const bool texts_loaded = load_language_data(texts.data(), texts.size(), why);
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(texts_loaded) << why;
        ASSERT_TRUE(gadget.font().loaded());
        gadget.set_text_observer(&log);
        // The menu on screen, a page drawn.
        run(code::menu);
        ASSERT_TRUE(drain());
    }

    void TearDown() override
    {
        gadget.set_text_observer(nullptr);
        // Later tests of this process start from an empty table again.
        std::string why;
        (void)load_language_data(nullptr, 0, why);  // refused, and so empty
        set_language_index(0);
        MenuModelTest::TearDown();
    }

    // The space glyph's advance: the least gap between a caption and its
    // value on one button.
    int space_advance() const { return gadget.font().get_char_info(u' ').advance; }

    // Checks the texts one button drew (log cleared before the draw). A
    // value or list button that shows its caption drew it first and its
    // value second: the two stand at least a space apart.
    void check_button(const Cmenu_button& b, const std::string& where, bool caption_then_value = false)
    {
        ++buttons_checked;
        const gadget_rect box = b.rect;
        for (size_t i = 0; i < log.texts.size(); ++i) {
            const drawn_text& t = log.texts[i];
            const std::string text = narrow(t.text);
            drawn.insert(text);
            EXPECT_FALSE(placeholder(t.text)) << where << ": placeholder \"" << text << "\"";
            if (t.ink.width == 0)
                continue;
            EXPECT_TRUE(inside(t.ink, box))
                << where << ": \"" << text << "\" ink x " << t.ink.x << ".." << t.ink.x + t.ink.width
                << " runs past its button x " << box.x << ".." << box.x + box.width;
            for (size_t j = 0; j < i; ++j) {
                const drawn_text& o = log.texts[j];
                if (o.ink.width == 0)
                    continue;
                EXPECT_FALSE(overlap(t.ink, o.ink))
                    << where << ": \"" << narrow(o.text) << "\" (x " << o.ink.x << ".." << o.ink.x + o.ink.width
                    << ") and \"" << text << "\" (x " << t.ink.x << ".." << t.ink.x + t.ink.width
                    << ") overlap in their button";
            }
        }
        if (caption_then_value && log.texts.size() >= 2 && log.texts[0].ink.width > 0 && log.texts[1].ink.width > 0) {
            ++gaps_checked;
            const drawn_text& caption = log.texts[0];
            const drawn_text& value = log.texts[1];
            const int gap = value.ink.x - (caption.ink.x + caption.ink.width);
            EXPECT_GE(gap, space_advance())
                << where << ": \"" << narrow(caption.text) << "\" stands " << gap << " px from \"" << narrow(value.text)
                << "\" (a space is " << space_advance() << " px)";
        }
        log.texts.clear();
    }

    // How far the ink of a right-aligned text reaches left of the
    // rectangle's right edge.
    int ink_reach(const std::string& text) const
    {
        const font_driver& f = gadget.font();
        int pen = 0;
        int left = 0;
        bool inked = false;
        for (unsigned char ch : text) {
            const glyph_info g = f.get_char_info(ch);
            if (f.get_char_width(ch) > 0 && (!inked || pen + g.x_offset < left)) {
                left = pen + g.x_offset;
                inked = true;
            }
            pen += g.advance;
        }
        return inked ? pen - left : 0;
    }

    // The value of the control's range whose text reaches furthest left,
    // at the display resolution of its format (every value of a small
    // int range; the ends and the long numbers of a large one).
    double widest_value(CControl_Object& c, int precision)
    {
        // Many buttons share a format and a range: each is searched once.
        static std::map<std::tuple<int, int, double, double, int>, double> found;
        const bool is_int = c.is_int() == 1;
        const auto key = std::make_tuple(c.is_int(), int(c.display_format()),
                                         is_int ? double(c.get_min_int()) : double(c.get_min_float()),
                                         is_int ? double(c.get_max_int()) : double(c.get_max_float()), precision);
        if (const auto it = found.find(key); it != found.end())
            return it->second;
        std::vector<double> candidates;
        if (is_int) {
            const int64_t lo = c.get_min_int(), hi = c.get_max_int();
            if (hi - lo <= 200000) {
                for (int64_t v = lo; v <= hi; ++v)
                    candidates.push_back(double(v));
            } else {
                candidates = {double(lo), double(hi)};
                for (int64_t n = 9; n < int64_t(1) << 31; n = n * 10 + 9)
                    for (int64_t v : {n, -n})
                        if (v >= lo && v <= hi)
                            candidates.push_back(double(v));
            }
        } else {
            const bool fine = precision != 0;
            double step = 1;
            switch (c.display_format()) {
            case 1:
            case 3: step = 0.1; break;
            case 2:
            case 6:
            case 8: step = fine ? 0.1 : 1; break;
            case 4: step = fine ? 0.001 : 0.01; break;
            case 7: step = fine ? 0.01 : 0.1; break;
            default: break;
            }
            const double lo = c.get_min_float(), hi = c.get_max_float();
            while ((hi - lo) / step > 50000)
                step *= 10;
            for (double v = lo; v < hi; v += step)
                candidates.push_back(v);
            candidates.push_back(hi);
        }
        double best = candidates.empty() ? 0 : candidates[0];
        int reach = -1;
        for (double v : candidates) {
            if (is_int)
                c.set_int(int32_t(v));
            else
                c.set_float(float(v));
            const int r = ink_reach(menu_value_text(c, precision));
            if (r > reach) {
                reach = r;
                best = v;
            }
        }
        found[key] = best;
        return best;
    }

    // A caption the button shows must be a real text.
    void check_caption(int id, const std::string& where)
    {
        const CStdStr s = get_language_string(id);
        EXPECT_GT(s.Length(), 0) << where << ": caption " << id << " has no text";
        ids.insert(id);
    }

    std::string where(const char* kind, const Cmenu_button& b) const
    {
        std::ostringstream os;
        os << unit_model().name << " " << language_names[language] << " " << context << " " << kind << " caption "
           << b.caption << " at " << b.rect.x << "," << b.rect.y;
        return os.str();
    }

    // Draws and checks every active button of a page or dialog: lists with
    // each entry, values at their limits and default in both precisions.
    void check_menu(CTarvos_Menu& pg)
    {
        const menu_pools& p = pg.pools;
        for (int i = 0; i < pg.titles_used && i < p.title_count; ++i) {
            Cmenu_button& t = p.titles[i];
            if (!t.is_active())
                continue;
            const bool was = t.selected;
            t.selected = true;  // hidden titles draw only while selected
            check_caption(t.caption, where("title", t));
            log.texts.clear();
            t.draw();
            check_button(t, where("title", t));
            t.selected = was;
        }
        for (int i = 0; i < pg.values_used.load() && i < p.value_count; ++i) {
            Cmenu_value_button& v = p.values[i];
            CControl_Object* c = v.bound();
            if (!v.is_active() || c == nullptr)
                continue;
            if (v.show_caption)
                check_caption(v.caption, where("value", v));
            const bool is_int = c->is_int() == 1;
            const int32_t old_i = c->get_int();
            const float old_f = c->get_float();
            // The page draws with the decimal-display setting, which also
            // picks some captions.
            const int precision = m().precision();
            std::vector<double> values = {old_f, c->get_min_float(), c->get_max_float()};
            if (is_int)
                values = {double(old_i), double(c->get_min_int()), double(c->get_max_int())};
            if (v.show_caption)
                values.push_back(widest_value(*c, precision));
            // Raw values far outside the range, as a panel or a memory file
            // may write them: they too stay in the value's place.
            if (is_int)
                values.insert(values.end(), {123456789.0, -123456789.0, double(INT32_MAX), double(INT32_MIN)});
            else
                values.insert(values.end(), {1e6, -1e6, 123456789.0, 3e38, -3e38});
            for (double x : values) {
                if (is_int)
                    c->set_int(int32_t(x));
                else
                    c->set_float(float(x));
                log.texts.clear();
                v.draw(precision);
                check_button(
                    v, where("value", v) + " value " + std::to_string(x) + " precision " + std::to_string(precision),
                    v.show_caption);
            }
            if (is_int)
                c->set_int(old_i);
            else
                c->set_float(old_f);
        }
        for (int i = 0; i < pg.list_buttons_used.load() && i < p.list_count; ++i) {
            Cmenu_list_button& l = p.lists[i];
            CControl_Object* c = l.bound();
            if (!l.is_active() || c == nullptr || l.list == nullptr)
                continue;
            if (l.show_caption)
                check_caption(l.caption, where("list", l));
            const int32_t old = c->get_int();
            for (int e = 0; e < l.list->count && e < selection_list::max_entries; ++e) {
                const selection_entry& en = l.list->entry[e];
                check_caption(en.caption, where("list", l) + " entry " + std::to_string(en.caption));
                c->set_int(en.value);
                log.texts.clear();
                l.draw();
                check_button(l, where("list", l) + " entry " + std::to_string(en.caption), l.show_caption);
            }
            c->set_int(old);
        }
        for (int i = 0; i < pg.actions_used && i < p.action_count; ++i) {
            Cmenu_action_button& a = p.actions[i];
            if (!a.is_active())
                continue;
            if (a.show_caption)
                check_caption(a.caption, where("action", a));
            log.texts.clear();
            a.draw();
            check_button(a, where("action", a));
        }
        log.texts.clear();
    }

    // The dialogs the page's action buttons open, each checked and closed.
    void check_dialogs_of(CTarvos_Menu& pg)
    {
        std::vector<std::pair<int, int>> openers;  // command, pool index
        for (int i = 0; i < pg.actions_used && i < pg.pools.action_count; ++i) {
            const Cmenu_action_button& a = pg.pools.actions[i];
            if (!a.is_active())
                continue;
            const int command = a.kind == 24   ? code::open_network
                                : a.kind == 25 ? code::open_clip_settings
                                : a.kind == 27 ? code::open_set_standard
                                               : code::open_confirm;
            openers.push_back({command, int(&a - &m().action_button(0))});
        }
        for (const auto& [command, index] : openers) {
            const int second = m().action_button(index).second_caption;
            run(command, menu_button_ref::of_index(index));
            ASSERT_TRUE(drain());
            ASSERT_TRUE(m().dialogs().is_open()) << context << " opener " << index;
            CTarvos_Menu* d = m().dialogs().current();
            ASSERT_NE(d, nullptr);
            const std::string saved = context;
            context += " dialog of " + std::to_string(second);
            check_menu(*d);
            context = saved;
            ++dialogs_checked;
            dialog_types.insert(m().dialogs().type());
            run(code::dialog_no);
            ASSERT_TRUE(drain());
            ASSERT_FALSE(m().dialogs().is_open());
        }
    }

    // Shows page (with sub-index) in the current state and checks it.
    void check_page(int page, int sub, bool dialogs)
    {
        run(code::go_to_page, page | sub << 4);
        ASSERT_TRUE(drain());
        ASSERT_EQ(m().page_index(), page);
        std::ostringstream os;
        os << "page " << page << " sub " << sub << " extended " << state_word(102) << " conversion "
           << state_word(1576);
        context = os.str();
        check_menu(*m().current_page());
        if (dialogs)
            check_dialogs_of(*m().current_page());
        ++pages_checked;
    }

    // Every page in the current modes, with the selections that change
    // its rows; dialogs: also open each page's dialogs.
    void check_all_pages(bool dialogs)
    {
        // Main column: its captions are drawn with every page.
        for (int i = 0; i < menu_manager::pages; ++i) {
            Cmenu_button& b = m().main_button(i);
            check_caption(b.caption, where("main", b));
            log.texts.clear();
            b.draw();
            check_button(b, where("main", b));
        }
        for (int page : {0, 4, 6, 7, 9})
            check_page(page, 0, dialogs);
        // One keyer of each kind: M/E 1, downstream, M/E 2.
        for (int keyer : {0, 4, 6}) {
            check_page(1, keyer, false);
            check_page(2, keyer, dialogs && keyer == 0);
        }
        for (int border : {0, 2, 9, 19}) {
            set_word(1420, border);
            check_page(3, 0, false);
        }
        set_word(1420, 1);
        // A picture-in-picture tile and a flex-source tile.
        for (int tile : {1, 4})
            check_page(3, tile, false);
        set_word(72, 1);
        check_page(4, 0, false);
        set_word(72, 0);
        for (int hdmi : {0, 4}) {
            // Inputs with and without the third HDMI format, per model.
            for (int input : {0, 4, 8}) {
                set_word(1577 + 31 * input + 20, hdmi);
                check_page(5, input, false);
            }
        }
        for (int kind = 0; kind < 6; ++kind) {
            set_word(76, kind);
            check_page(8, 0, dialogs);
        }
        set_word(76, 0);
        // A hardware build above 2 adds the FPGA temperature.
        set_word(13, 3);
        for (int standard : {0, 1, 2, 5}) {
            set_word(80, standard);
            check_page(9, 0, dialogs && standard == 0);
        }
        set_word(80, 0);
        set_word(13, 0);
    }

    int32_t state_word(int w) const { return reinterpret_cast<const int32_t*>(state.get())[w]; }
    void set_word(int w, int32_t v) { reinterpret_cast<int32_t*>(state.get())[w] = v; }

    text_log log;
    int language = 0;
    int extended = 0;
    std::string context;
    std::set<std::string> drawn;
    std::set<int> ids;
    std::set<int> dialog_types;
    int buttons_checked = 0;
    int gaps_checked = 0;
    int pages_checked = 0;
    int dialogs_checked = 0;
};

TEST_P(MenuRender, EveryButtonOfEveryPageAndDialogShowsRealTextsThatFit)
{
    // The setting too: the pump copies it at every hand-over.
    set_word(101, language);
    set_language_index(language);
    // The conversion (lists with M/E 2) and the decimal display (value
    // texts, some captions) each off and on.
    set_word(102, extended);
    for (int both : {0, 1}) {
        set_word(1576, both);
        set_word(78, both);
        check_all_pages(both == 0);
    }
    // With a stick that holds the import folders and a software folder: the
    // import row of the Files page and the upgrade row of the Setup page.
    const menu_actions::usb_hooks saved = menu_actions::usb();
    menu_actions::usb().mount_import = [](int) { return true; };
    menu_actions::usb().mount_software = [] { return true; };
    for (int kind = 0; kind < 6; ++kind) {
        set_word(76, kind);
        check_page(8, 0, true);
    }
    set_word(76, 0);
    check_page(9, 0, true);
    menu_actions::usb() = saved;
    if (extended != 0) {
        for (int id : {763, 770, 771, 769, 698})
            EXPECT_TRUE(ids.count(id) == 1) << "the stick's rows show caption " << id;
        EXPECT_EQ(dialog_types, (std::set<int>{0, 3, 4, 5})) << "the four dialogs";
    }
    // The texts are the language's own.
    const char* const words[language_count][2] = {{"Outputs", "Yes"}, {"Ausgänge", "Ja"}, {"Sorties", "Oui"}};
    for (const char* w : words[language])
        EXPECT_TRUE(drawn.count(w) == 1) << "\"" << w << "\" never drawn";
    EXPECT_GT(gaps_checked, 0);
    RecordProperty("buttons", buttons_checked);
    RecordProperty("caption_value_gaps", gaps_checked);
    RecordProperty("caption_ids", int(ids.size()));
    std::printf(
        "%s %s extended %d: %d pages, %d dialogs, %d button drawings, %d caption gaps, %zu caption ids checked\n",
        unit_model().name, language_names[language], extended, pages_checked, dialogs_checked, buttons_checked,
        gaps_checked, ids.size());
}

// The Setup page's system line with the built font: the texts stand at
// their fixed steps (model, then 130, 210, 240 and 180 px on), and one
// wider than its step pushes the next past its ink by at least a space;
// the texts after a pushed one keep their places unless pushed in turn.
// Version words that give the shortest and the longest numbers.
TEST_P(MenuRender, SystemLineTextsNeverRunIntoTheNext)
{
    set_word(101, language);
    set_language_index(language);
    for (const char* d : {"/home", "/home/tarvos2", "/home/tarvos2/config"})
        os::mkdir(d, 0775);
    ASSERT_TRUE(menu_test::write_board_file(
        "/home/tarvos2/config/os_version",
        std::vector<uint8_t>{'L', 'i', 'n', 'u', 'x', ' ', '4', '.', '1', ' ', 'r', '7', '\n'}));
    struct words {
        int32_t software, fpga, keyboard;
    };
    for (const words& w : {words{0, 0, 0}, words{int32_t(0xFFFF00FFu), int32_t(0xFFFFFFFFu), 0xFFFF}}) {
        CVX_Version_Info& v = tree->status.version;
        v.product_variant.set_int(variant);
        v.software_version.set_int(w.software);
        v.switcher_fpga_version.set_int(w.fpga);
        v.keyboard_version.set_int(w.keyboard);
        run(code::go_to_page, 9);
        ASSERT_TRUE(drain());
        log.texts.clear();
        m().current_page()->draw(0);
        std::vector<drawn_text> line;
        for (const drawn_text& t : log.texts)
            if (t.rect.y == 464)
                line.push_back(t);
        log.texts.clear();
        ASSERT_EQ(line.size(), 5u) << "model, S/W, F/W, KBD and OS";
        const int steps[5] = {0, 130, 210, 240, 180};
        int planned = 253;
        for (size_t i = 0; i < line.size(); ++i) {
            planned += steps[i];
            const drawn_text& t = line[i];
            const std::string what = std::string(unit_model().name) + " \"" + narrow(t.text) + "\"";
            ASSERT_GT(t.ink.width, 0) << what;
            if (i == 0) {
                EXPECT_EQ(t.rect.x, planned) << what;
                continue;
            }
            const drawn_text& before = line[i - 1];
            const int end = before.ink.x + before.ink.width;
            EXPECT_GE(t.ink.x - end, space_advance())
                << what << " stands " << t.ink.x - end << " px after \"" << narrow(before.text) << "\"";
            // Moved only as far as the text before it needs.
            if (t.rect.x != planned) {
                EXPECT_GT(t.rect.x, planned) << what;
                EXPECT_LE(t.ink.x - end, 2 * space_advance()) << what << " moved further than it had to";
            }
        }
    }
    os::unlink("/home/tarvos2/config/os_version");
}

INSTANTIATE_TEST_SUITE_P(Models, MenuRender,
                         ::testing::Combine(::testing::Values(model{"QX7400", 3, 0}, model{"QX6800", 3, 1},
                                                              model{"QX6800RT", 3, 2}, model{"PL7400", 4, 0},
                                                              model{"PL6800", 4, 1}),
                                            ::testing::Values(0, 1, 2), ::testing::Values(0, 1)),
                         [](const ::testing::TestParamInfo<std::tuple<model, int, int>>& i) {
                             return std::string(std::get<0>(i.param).name) + "_" +
                                    language_names[std::get<1>(i.param)] +
                                    (std::get<2>(i.param) != 0 ? "_Extended" : "_Basic");
                         });

// The canvas after going from one page to another equals the canvas of a
// unit that shows the second page from a cleared canvas: no frame, title,
// button or panel of the first page is left.
class MenuPageChange : public MenuModelTest, public ::testing::WithParamInterface<model> {
protected:
    void SetUp() override
    {
        product_line = GetParam().line;
        variant = GetParam().variant;
        MenuModelTest::SetUp();
        // Every row and every title frame there is.
        reinterpret_cast<int32_t*>(state.get())[102] = 1;
        reinterpret_cast<int32_t*>(state.get())[1420] = 9;
        run(code::menu);
        ASSERT_TRUE(drain());
    }

    std::vector<uint32_t> canvas() const
    {
        std::vector<uint32_t> c;
        c.reserve(size_t(vxproc_menu_gadget_driver::canvas_pixels));
        for (int y = 0; y < vxproc_menu_gadget_driver::canvas_height; ++y)
            for (int x = 0; x < vxproc_menu_gadget_driver::canvas_width; ++x)
                c.push_back(gadget.canvas_pixel(x, y));
        return c;
    }

    // The page as a freshly shown one draws it.
    std::vector<uint32_t> clean(int page)
    {
        gadget.fill_rect(
            gadget_rect{0, 0, vxproc_menu_gadget_driver::canvas_width, vxproc_menu_gadget_driver::canvas_height}, 0);
        run(code::go_to_page, page);
        EXPECT_TRUE(drain());
        return canvas();
    }

    // Where two canvases differ, as "x,y" of the first difference.
    static std::string first_difference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
    {
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            if (a[i] != b[i])
                return std::to_string(i % vxproc_menu_gadget_driver::canvas_width) + "," +
                       std::to_string(i / vxproc_menu_gadget_driver::canvas_width);
        return "none";
    }
};

TEST_P(MenuPageChange, GoingToAnyPageLeavesNoMarkOfTheOldOne)
{
    std::vector<std::vector<uint32_t>> want;
    for (int p = 0; p < menu_manager::pages; ++p)
        want.push_back(clean(p));
    for (int from = 0; from < menu_manager::pages; ++from) {
        for (int to = 0; to < menu_manager::pages; ++to) {
            if (from == to)
                continue;
            run(code::go_to_page, from);
            ASSERT_TRUE(drain());
            run(code::go_to_page, to);
            ASSERT_TRUE(drain());
            const auto got = canvas();
            EXPECT_TRUE(got == want[size_t(to)]) << "page " << from << " then page " << to << ": first difference at "
                                                 << first_difference(got, want[size_t(to)]);
        }
    }
}

TEST_P(MenuPageChange, StepsThroughThePageColumnLeaveNoMarkEither)
{
    // The page column keys (state 0) draw the next page at once.
    std::vector<std::vector<uint32_t>> want;
    for (int p = 0; p < menu_manager::pages; ++p)
        want.push_back(clean(p));
    run(code::go_to_page, 0);
    ASSERT_TRUE(drain());
    run(code::menu);  // back to the page column
    ASSERT_TRUE(drain());
    for (int step = 1; step <= menu_manager::pages; ++step) {
        run(code::down);
        ASSERT_TRUE(drain());
        const int p = step % menu_manager::pages;
        ASSERT_EQ(m().page_index(), p);
        // The cursor is in the page column: compare with the page as drawn
        // there (no cell highlighted).
        const auto got = canvas();
        run(code::go_to_page, p);
        ASSERT_TRUE(drain());
        run(code::menu);
        ASSERT_TRUE(drain());
        gadget.fill_rect(
            gadget_rect{0, 0, vxproc_menu_gadget_driver::canvas_width, vxproc_menu_gadget_driver::canvas_height}, 0);
        run(code::refresh);
        ASSERT_TRUE(drain());
        EXPECT_TRUE(got == canvas()) << "down to page " << p << ": first difference at "
                                     << first_difference(got, canvas());
    }
}

INSTANTIATE_TEST_SUITE_P(Models, MenuPageChange, ::testing::Values(model{"QX7400", 3, 0}, model{"QX6800", 3, 1}),
                         [](const ::testing::TestParamInfo<model>& i) { return std::string(i.param.name); });

}  // namespace
