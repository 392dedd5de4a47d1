// A menu system on a fresh switcher state and control tree, its renderer
// drawing on the in-process virtual board. The menu thread is the
// process's one thread; each test starts from an initialised manager and
// waits for the thread to be idle before it ends.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <thread>

#include "board/vxproc_message_handler.h"
#include "state/video_format.h"
#include "state/control_tree.h"
#include "state/switcher_state.h"
#include "unit/board/board_fixture.h"
#include "menu/menu_manager.h"
#include "menu/menu_system.h"
#include "render/vxproc_menu_gadget_driver.h"

namespace menu_model_test {

constexpr video_format fmt_1080i{1920, 1080, 1.0f / 1920, 1.0f / 1080, 0.5625f, 60, true, false};

// The switcher_state word a control is bound to.
inline long word_of(const switcher_state& s, const CControl_Object& c)
{
    return static_cast<const int32_t*>(c.bound_word()) - reinterpret_cast<const int32_t*>(&s);
}

class MenuModelTest : public board_test::BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        state = std::make_unique<switcher_state>();
        tree = std::make_unique<CTarvos_Control>(state.get(), &keyer_selection);
        ::testing::internal::CaptureStdout();
        gadget.initialise(&fmt_1080i, overlay.data(), still.data());
        vxproc_message_handler::initialise();
        menu.menu_system_initialise(tree.get(), product_line, variant, gadget);
        ::testing::internal::GetCapturedStdout();
    }

    void TearDown() override
    {
        wait_idle();
        vxproc_message_handler::initialise();
        BoardTest::TearDown();
    }

    // A fresh start of the menu on the same state, selectors back to 0.
    void reinit()
    {
        wait_idle();
        for (auto& c : tree->menu_selector)
            c.set_int(0);
        ::testing::internal::CaptureStdout();
        menu.menu_system_initialise(tree.get(), product_line, variant, gadget);
        ::testing::internal::GetCapturedStdout();
    }

    // Runs one command as the menu thread would, output swallowed.
    void run(int command, int param = 0)
    {
        ::testing::internal::CaptureStdout();
        run_menu_command(command, param);
        ::testing::internal::GetCapturedStdout();
    }

    // A field's pump, output swallowed.
    void pump()
    {
        ::testing::internal::CaptureStdout();
        menu.process_menu_queue();
        ::testing::internal::GetCapturedStdout();
    }

    // Waits (bounded) until the menu thread has finished its command.
    static bool wait_idle()
    {
        for (int i = 0; i < 2000; ++i) {
            if (menu_queue::current_command() == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Fields until the ring is empty and the thread idle (bounded).
    bool drain(int max_fields = 64)
    {
        for (int i = 0; i < max_fields; ++i) {
            if (!wait_idle())
                return false;
            if (menu_queue::level() == 0)
                return true;
            pump();
        }
        return wait_idle() && menu_queue::level() == 0;
    }

    menu_manager& m() { return the_menu_manager(); }
    CTarvos_Menu& page() { return *m().current_page(); }

    int product_line = 3;
    int variant = 0;
    std::atomic<int32_t> keyer_selection{0};
    std::unique_ptr<switcher_state> state;
    std::unique_ptr<CTarvos_Control> tree;
    std::array<uint32_t, overlay_reg::words> overlay{};
    std::array<uint32_t, 64> still{};
    vxproc_menu_gadget_driver gadget;
    menu_system menu;
};

}  // namespace menu_model_test
