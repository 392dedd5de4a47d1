// The menu's texts as tools/make_language writes them: each one keyed by a
// name of render/menu_text.h that says what its English text says, so an
// id that points at another text fails here.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tools/language_texts.h"

namespace {

// The words of an English text, lower case, digits and "+" also as the
// words a name spells them with.
std::vector<std::vector<std::string>> word_forms(const std::string& english)
{
    static const char* const spelled[] = {"zero", "one", "two",   "three", "four",
                                          "five", "six", "seven", "eight", "nine"};
    std::vector<std::string> plain, words;
    std::string w;
    const auto end_word = [&] {
        if (w.empty())
            return;
        plain.push_back(w);
        if (w.size() == 1 && std::isdigit(static_cast<unsigned char>(w[0])))
            words.push_back(spelled[w[0] - '0']);
        else
            words.push_back(w);
        w.clear();
    };
    for (char c : english) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u)) {
            w += static_cast<char>(std::tolower(u));
        } else if (c == '+') {
            end_word();
            words.push_back("plus");
        } else {
            end_word();
        }
    }
    end_word();
    return {plain, words};
}

// The words stand in the name, in order (the name may add its use and
// spell a word out: "Del. Ani Logo" is delete_ani_logo, "Soft" is
// inner_softness_narrow).
bool names(const std::string& name, const std::vector<std::string>& words)
{
    std::string joined;
    for (char c : name)
        if (c != '_')
            joined += c;
    std::size_t at = 0;
    for (const std::string& w : words) {
        std::size_t i = 0;
        for (char c : w) {  // each word's letters in order
            i = joined.find(c, at);
            if (i == std::string::npos)
                return false;
            at = i + 1;
        }
    }
    return true;
}

// Names that put the text's words in another order.
const std::set<std::string> reordered = {"output_3g"};

TEST(LanguageTexts, EachNameSaysItsEnglishText)
{
    for (const menu_texts::text& t : menu_texts::texts) {
        if (reordered.count(t.name) != 0)
            continue;
        bool ok = false;
        for (const auto& form : word_forms(t.en))
            ok = ok || names(t.name, form);
        EXPECT_TRUE(ok) << "menu_text::" << t.name << " (" << t.id << ") holds \"" << t.en << "\"";
    }
}

TEST(LanguageTexts, AWrongTextFails)
{
    // Neighbours that a slip would swap.
    EXPECT_FALSE(names("yes", word_forms("No")[0]));
    EXPECT_FALSE(names("std_1080p60", word_forms("1080p50")[0]));
    EXPECT_FALSE(names("mv_1", word_forms("MV2")[0]));
    EXPECT_FALSE(names("aux_1", word_forms("Aux2")[0]));
    EXPECT_TRUE(names("std_1080p59_94", word_forms("1080p59.94")[0]));
}

TEST(LanguageTexts, IdsAreDistinctAndInTheTable)
{
    std::set<int> seen;
    for (const menu_texts::text& t : menu_texts::texts) {
        EXPECT_TRUE(seen.insert(t.id).second) << t.name;
        EXPECT_GT(t.id, 0) << t.name;
        EXPECT_LT(t.id, 840) << t.name;
        EXPECT_EQ(std::strchr(t.en, ','), nullptr) << t.name;
    }
}

}  // namespace
