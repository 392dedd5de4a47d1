// Typed controls: a handle on one 32-bit word (as a rule a word of
// switcher_state) with its default, limits, wrap, step and display format.
// Controls own nothing; the word lives in the record.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "state/command_words.h"

// Display formats of a control's value in the menu.
enum control_display_format : std::int32_t {
    fmt_whole = 0,        // "%d"
    fmt_one_decimal = 1,  // "%3.1f"
    fmt_whole_or_decimal = 2,
    fmt_one_decimal_3 = 3,
    fmt_fraction_percent = 4,
    fmt_percent = 6,
    fmt_gain = 7,
    fmt_db = 8,
    fmt_ms = 9,
    fmt_standard = 12,
    fmt_standard_option = 13,
    fmt_genlock = 14,
};

// Float to int, truncating toward zero; saturates, NaN gives 0.
std::int32_t control_trunc_to_int(float v);
// Nearest integer, halves away from zero; saturates, NaN gives 0.
std::int32_t control_round_to_int(float v);

class CControl_Object {
public:
    // Virtual operations, in slot order.
    virtual void reset_to_default() {}
    virtual bool is_default() const { return true; }
    virtual float get_float() const = 0;
    virtual std::int32_t get_int() const = 0;
    virtual void set_float(float v) = 0;
    virtual void set_int(std::int32_t v) = 0;
    virtual std::int32_t limit_int(std::int32_t v) const { return v; }
    virtual float limit_float(float v) const { return v; }
    virtual float get_range() const { return max_float_ - min_float_; }
    virtual ~CControl_Object() = default;
    virtual float get_max_float() const { return max_float_; }
    virtual std::int32_t get_max_int() const { return max_int_; }
    virtual float get_min_float() const { return min_float_; }
    virtual std::int32_t get_min_int() const { return min_int_; }

    // Inline steps used by the menus.
    CControl_Object& assign(std::int32_t v)
    {
        set_int(v);
        return *this;
    }
    bool differs(std::int32_t v) const { return get_int() != v; }
    void step_up_int(std::int32_t step);
    void step_down_int(std::int32_t step);
    void step_up_float(float step);
    void step_down_float(float step);

    std::int32_t is_int() const { return is_int_; }
    std::int32_t display_format() const { return display_format_; }
    bool wraps() const { return wrap_ != 0; }
    // The menu's increment: the integer step of an integer control, the
    // float step of a float control.
    std::int32_t step_int() const { return step_int_; }
    float step_float() const { return step_float_; }
    // The bound word, for structure checks.
    const void* bound_word() const { return bound_; }

    CControl_Object(const CControl_Object&) = delete;
    CControl_Object& operator=(const CControl_Object&) = delete;

protected:
    CControl_Object() = default;

private:
    std::int32_t stepped(std::int32_t v, std::int64_t by) const;
    std::int32_t into_wrapped_range(std::int32_t v) const;
    float into_wrapped_range(float v) const;

protected:
    float max_float_ = 0.0f;
    float min_float_ = 0.0f;
    std::int32_t max_int_ = 0;
    std::int32_t min_int_ = 0;
    std::int32_t is_int_ = 0;
    std::int32_t display_format_ = 0;
    std::int32_t step_int_ = 1;
    float step_float_ = 1.0f;
    std::uint8_t wrap_ = 0;
    const void* bound_ = nullptr;
};

class CInt_Control final : public CControl_Object {
public:
    CInt_Control(std::int32_t* field, std::int32_t display_format, std::int32_t def, std::int32_t minimum,
                 std::int32_t maximum, bool wrap);
    // Bound to a word that threads share outside the record.
    CInt_Control(std::atomic<std::int32_t>* shared, std::int32_t display_format, std::int32_t def, std::int32_t minimum,
                 std::int32_t maximum, bool wrap);

    void reset_to_default() override { store(default_value_); }
    bool is_default() const override { return load() == default_value_; }
    float get_float() const override { return static_cast<float>(load()); }
    std::int32_t get_int() const override { return load(); }
    void set_float(float v) override { store(control_trunc_to_int(v)); }
    void set_int(std::int32_t v) override { store(v); }
    std::int32_t limit_int(std::int32_t v) const override;
    float limit_float(float v) const override;
    float get_range() const override { return static_cast<float>(range_); }

    void set_default(std::int32_t v) { default_value_ = v; }
    std::int32_t default_value() const { return default_value_; }
    void set_step(std::int32_t s)
    {
        step_int_ = s;
        step_float_ = static_cast<float>(s);
    }
    // The bound record word; null for a shared word.
    std::int32_t* field() const { return field_; }

private:
    void init(std::int32_t display_format, std::int32_t minimum, std::int32_t maximum, bool wrap);
    std::int32_t load() const
    {
        if (shared_)
            return shared_->load(std::memory_order_relaxed);
        // Within a requester's packet a command block's word reads as that
        // requester sees it.
        return command_words::in_packet() ? command_words::seen(field_, *field_) : *field_;
    }
    void store(std::int32_t v)
    {
        if (shared_)
            shared_->store(v, std::memory_order_relaxed);
        else if (command_words::watched(field_))
            command_words::write(field_, v);  // a command block's request
        else {
            if (command_words::in_packet())
                command_words::note(field_, v);
            *field_ = v;
        }
    }

    std::int32_t* field_ = nullptr;
    std::atomic<std::int32_t>* shared_ = nullptr;
    std::int32_t max_;
    std::int32_t min_;
    std::int32_t range_;
    std::int32_t default_value_;
};

class CFloat_Control final : public CControl_Object {
public:
    CFloat_Control(float* field, std::int32_t display_format, float def, float minimum, float maximum, bool wrap);

    void reset_to_default() override { *field_ = default_value_; }
    bool is_default() const override { return *field_ == default_value_; }
    float get_float() const override { return *field_; }
    std::int32_t get_int() const override { return control_trunc_to_int(*field_); }
    void set_float(float v) override { *field_ = v; }
    void set_int(std::int32_t v) override { *field_ = static_cast<float>(v); }
    float limit_float(float v) const override;

    void set_default(float v) { default_value_ = v; }
    float default_value() const { return default_value_; }
    void set_step(float s)
    {
        step_float_ = s;
        step_int_ = control_trunc_to_int(s);
    }
    float* field() const { return field_; }

private:
    float* field_;
    float max_;
    float min_;
    float range_;
    float default_value_;
};

// The value text of a float control holding a NaN or an infinity: not a
// number, and short enough for the narrowest value button.
inline constexpr const char* control_no_value_text = "---";
// The value text of a control holding a number above or below its range
// (written raw by a panel or a memory file): no number that could be taken
// for the value, as narrow as the no-value text.
inline constexpr const char* control_above_range_text = ">>>";
inline constexpr const char* control_below_range_text = "<<<";

// The value text the menu shows for a control: precision is the menu's
// decimal-display setting (nonzero: on). Formats without a text give "".
std::string format_control_value(const CControl_Object& c, std::int32_t precision);
