#include "state/controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// 32-bit two's-complement arithmetic without signed overflow: raw words from
// panels may sit anywhere in the int range.
std::int32_t wrap_add(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t wrap_sub(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

constexpr float int_limit_hi = 2147483648.0f;  // 2^31, first float above INT32_MAX

std::int32_t saturate(float v)
{
    if (std::isnan(v))
        return 0;
    if (v >= int_limit_hi)
        return std::numeric_limits<std::int32_t>::max();
    if (v < -int_limit_hi)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

template <class... A>
std::string print(const char* fmt, A... a)
{
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, fmt, a...);
    if (n < 0)
        return {};
    if (static_cast<std::size_t>(n) < sizeof buf)
        return std::string(buf, static_cast<std::size_t>(n));
    // Huge floats print long; size the text exactly.
    std::string s(static_cast<std::size_t>(n), '\0');
    std::snprintf(s.data(), s.size() + 1, fmt, a...);
    return s;
}

}  // namespace

std::int32_t control_trunc_to_int(float v) { return saturate(std::trunc(v)); }

std::int32_t control_round_to_int(float v) { return saturate(std::round(v)); }

// ---------------------------------------------------------------------------

// The limit wraps by one turn; a raw value further out than that (from a
// panel or a memory file) comes in at once on a key, to where its turns
// would bring it, rather than one turn per key.
std::int32_t CControl_Object::into_wrapped_range(std::int32_t v) const
{
    if (!wraps() || (v >= min_int_ && v <= max_int_))
        return v;
    const std::int64_t span = std::int64_t(max_int_) - std::int64_t(min_int_) + 1;
    if (span <= 0)
        return v;
    std::int64_t off = (std::int64_t(v) - std::int64_t(min_int_)) % span;
    if (off < 0)
        off += span;
    return static_cast<std::int32_t>(std::int64_t(min_int_) + off);
}

float CControl_Object::into_wrapped_range(float v) const
{
    if (!wraps() || !std::isfinite(v) || (v >= min_float_ && v < max_float_))
        return v;
    const float span = max_float_ - min_float_;
    if (!(span > 0.0f))
        return v;
    float off = std::fmod(v - min_float_, span);
    if (off < 0.0f)
        off += span;
    const float in = min_float_ + off;
    return in >= min_float_ && in < max_float_ ? in : min_float_;
}

// A word that does not wrap stops at the end of the int range, so that a
// raw word past the control's range stays on its own side of it and the
// limit takes it to the near end; a wrapping word turns over.
std::int32_t CControl_Object::stepped(std::int32_t v, std::int64_t by) const
{
    const std::int64_t sum = std::int64_t(v) + by;
    if (wraps())
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(sum)));
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

void CControl_Object::step_up_int(std::int32_t step)
{
    set_int(into_wrapped_range(limit_int(stepped(get_int(), step))));
}

void CControl_Object::step_down_int(std::int32_t step)
{
    set_int(into_wrapped_range(limit_int(stepped(get_int(), -std::int64_t(step)))));
}

void CControl_Object::step_up_float(float step) { set_float(into_wrapped_range(limit_float(get_float() + step))); }

void CControl_Object::step_down_float(float step) { set_float(into_wrapped_range(limit_float(get_float() - step))); }

// ---------------------------------------------------------------------------

CInt_Control::CInt_Control(std::int32_t* field, std::int32_t display_format, std::int32_t def, std::int32_t minimum,
                           std::int32_t maximum, bool wrap)
    : field_(field), max_(maximum), min_(minimum), range_(wrap_sub(maximum, minimum)), default_value_(def)
{
    bound_ = field;
    init(display_format, minimum, maximum, wrap);
}

CInt_Control::CInt_Control(std::atomic<std::int32_t>* shared, std::int32_t display_format, std::int32_t def,
                           std::int32_t minimum, std::int32_t maximum, bool wrap)
    : shared_(shared), max_(maximum), min_(minimum), range_(wrap_sub(maximum, minimum)), default_value_(def)
{
    bound_ = shared;
    init(display_format, minimum, maximum, wrap);
}

void CInt_Control::init(std::int32_t display_format, std::int32_t minimum, std::int32_t maximum, bool wrap)
{
    wrap_ = wrap ? 1 : 0;
    display_format_ = display_format;
    is_int_ = 1;
    max_int_ = maximum;
    min_int_ = minimum;
    max_float_ = static_cast<float>(maximum);
    min_float_ = static_cast<float>(minimum);
    CInt_Control::reset_to_default();
    set_step(1);
}

std::int32_t CInt_Control::limit_int(std::int32_t v) const
{
    if (wrap_) {
        if (v < min_)
            return wrap_add(wrap_add(v, range_), 1);
        if (v > max_)
            return wrap_sub(v, wrap_add(range_, 1));
        return v;
    }
    if (v < min_)
        return min_;
    if (v >= max_)
        return max_;
    return v;
}

float CInt_Control::limit_float(float v) const { return static_cast<float>(limit_int(control_trunc_to_int(v))); }

// ---------------------------------------------------------------------------

CFloat_Control::CFloat_Control(float* field, std::int32_t display_format, float def, float minimum, float maximum,
                               bool wrap)
    : field_(field), max_(maximum), min_(minimum), range_(maximum - minimum), default_value_(def)
{
    bound_ = field;
    wrap_ = wrap ? 1 : 0;
    display_format_ = display_format;
    is_int_ = 0;
    // A float control has no integer limits of its own; report the float
    // limits saturated so that a caller asking anyway gets sane numbers.
    max_int_ = control_trunc_to_int(maximum);
    min_int_ = control_trunc_to_int(minimum);
    max_float_ = maximum;
    min_float_ = minimum;
    CFloat_Control::reset_to_default();
    set_step(1.0f);
}

float CFloat_Control::limit_float(float v) const
{
    // A raw NaN or infinity from a panel or a memory file comes back to a
    // real value: NaN to the default, an infinity to its nearer bound (on a
    // wrapping control the maximum is the minimum).
    if (std::isnan(v))
        return default_value_;
    if (std::isinf(v))
        return v < 0.0f || wrap_ ? min_ : max_;
    if (wrap_) {
        if (v < min_)
            return v + range_;
        if (v >= max_)
            return v - range_;
        return v;
    }
    if (v < min_)
        return min_;
    if (v >= max_)
        return max_;
    return v;
}

// ---------------------------------------------------------------------------

namespace {

std::string float_value_text(std::int32_t fmt, float v, bool fine)
{
    const double d = v;
    switch (fmt) {
    case fmt_whole: return print("%d", control_trunc_to_int(v));
    case fmt_one_decimal:
    case fmt_one_decimal_3: return print("%3.1f", d);
    case fmt_whole_or_decimal: return fine ? print("%3.1f", d) : print("%d", control_trunc_to_int(v));
    case fmt_fraction_percent:
        return fine ? print("%3.1f%%", static_cast<double>(v * 100.0f))
                    : print("%d%%", control_round_to_int(v * 100.0f));
    case fmt_percent: return fine ? print("%3.1f%%", d) : print("%d%%", control_round_to_int(v));
    case fmt_gain: return fine ? print("%3.2f", d) : print("%3.1f", d);
    case fmt_db: return fine ? print("%2.1fdB", d) : print("%ddB", control_round_to_int(v));
    default: return {};
    }
}

}  // namespace

std::string format_control_value(const CControl_Object& c, std::int32_t precision)
{
    const std::int32_t fmt = c.display_format();
    if (c.is_int()) {
        const std::int32_t v = c.get_int();
        // A number outside the range is never shown as one: it would read
        // as a value the control can take, and may not fit its button.
        if (v > c.get_max_int())
            return control_above_range_text;
        if (v < c.get_min_int())
            return control_below_range_text;
        if (fmt == fmt_ms)
            return print("%dms", v);
        return print("%d", v);
    }
    const float v = c.get_float();
    const std::string text = float_value_text(fmt, v, precision != 0);
    // A NaN or an infinity is no value: never shown as a number.
    if (text.empty())
        return text;
    if (!std::isfinite(v))
        return control_no_value_text;
    if (v > c.get_max_float())
        return control_above_range_text;
    if (v < c.get_min_float())
        return control_below_range_text;
    return text;
}
