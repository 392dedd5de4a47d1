/*
 * A qemu TCG plugin (qemu-user) that counts the guest instructions of the
 * measured fields of tests/bench: from the first instruction of the "on"
 * marker function to the "off" marker, on the thread that called them.
 *
 *   qemu-arm -L / -d plugin -D LOG \
 *     -plugin field_instructions.so[,on=SYM][,off=SYM][,board=P1:P2][,exact=off] PROGRAM
 *
 * on, off  the markers' symbol names (default vx_count_on, vx_count_off)
 * board    symbol prefixes of the virtual board's code, ':'-separated
 *          (default _ZN2os:_ZN5vxsim, namespaces os and vxsim; a const
 *          member's "_ZNK" matches its "_ZN" prefix)
 * exact    on (default): count per vcpu as well, so that other threads'
 *          instructions inside a measured field are left out; off: the
 *          inline counters alone, all threads together (a benchmark
 *          run is no faster measurably)
 *
 * Every block gets an inline add on a counter shared by all threads (qemu
 * 7.2 has no per-vcpu inline counters); with exact=on every block also
 * gets a callback adding to its vcpu's own counters while that vcpu is
 * toggled on. In qemu-user a vcpu is a guest thread, its index unique
 * among the live threads. Markers are found by symbol, so the program's
 * load address does not matter; symbols come from the program's own
 * symbol table alone. A block without a symbol (shared libraries, PLT
 * stubs) is counted with the code that ran before it on its vcpu, so the
 * board's part takes in the library calls it makes (locks, copies, clock
 * reads) as an inclusive profile of its calls would; out-of-line template
 * code with other names that the board calls is not in it. The inline
 * counters (exact=off) have the board's own blocks alone.
 *
 * At exit it prints one "field_instructions:" line per figure.
 */
#include <inttypes.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <qemu-plugin.h>

QEMU_PLUGIN_EXPORT int qemu_plugin_version = QEMU_PLUGIN_VERSION;

enum { max_vcpus = 1024, max_prefixes = 16, max_name = 128 };

static char on_name[max_name] = "vx_count_on";
static char off_name[max_name] = "vx_count_off";
static char prefix_text[512] = "_ZN2os:_ZN5vxsim";
static const char* prefixes[max_prefixes];
static int n_prefixes;
static int exact = 1;

/* Inline counters: every thread's blocks, not atomic. */
static uint64_t all_insns;
static uint64_t all_board;

struct vcpu {
    int on;
    uint64_t start_all, start_board; /* the inline counters at "on" */
    uint64_t own, own_board;         /* this vcpu's blocks while on */
    uint64_t own_board_self;         /* of them the board's own symbols' */
    int last_board;                  /* the last block with a symbol was the board's */
};
static struct vcpu vcpus[max_vcpus];

/* Sums over the measured fields, written only by the toggling vcpu. */
static uint64_t fields, unpaired_off, sum_all, sum_board, sum_own, sum_own_board, sum_own_board_self;
static unsigned highest_vcpu;
static uint64_t beyond_vcpus;

static int is_board(const char* sym)
{
    if (!sym)
        return 0;
    for (int i = 0; i < n_prefixes; ++i) {
        const char* p = prefixes[i];
        size_t n = strlen(p);
        if (strncmp(sym, p, n) == 0)
            return 1;
        /* _ZNK5vxsim... is a const member of _ZN5vxsim */
        if (strncmp(p, "_ZN", 3) == 0 && strncmp(sym, "_ZNK", 4) == 0 && strncmp(sym + 4, p + 3, n - 3) == 0)
            return 1;
    }
    return 0;
}

static struct vcpu* vcpu_of(unsigned int index)
{
    if (index >= max_vcpus) {
        ++beyond_vcpus;
        return NULL;
    }
    return &vcpus[index];
}

static void marker_on(unsigned int index, void* udata)
{
    (void)udata;
    struct vcpu* v = vcpu_of(index);
    if (!v)
        return;
    v->on = 1;
    v->start_all = all_insns;
    v->start_board = all_board;
    v->own = 0;
    v->own_board = 0;
    v->own_board_self = 0;
    v->last_board = 0;
}

static void marker_off(unsigned int index, void* udata)
{
    (void)udata;
    struct vcpu* v = vcpu_of(index);
    if (!v)
        return;
    if (!v->on) {
        ++unpaired_off;
        return;
    }
    v->on = 0;
    ++fields;
    sum_all += all_insns - v->start_all;
    sum_board += all_board - v->start_board;
    sum_own += v->own;
    sum_own_board += v->own_board;
    sum_own_board_self += v->own_board_self;
}

/* The kinds of block, by the symbol of their first instruction. */
enum { firmware = 0, board = 1, no_symbol = 2 };

/* udata: the block's instruction count << 2 | its kind. */
static void block_exec(unsigned int index, void* udata)
{
    if (index >= max_vcpus || !vcpus[index].on)
        return;
    struct vcpu* v = &vcpus[index];
    uintptr_t d = (uintptr_t)udata;
    uint64_t n = d >> 2;
    unsigned kind = (unsigned)(d & 3);
    v->own += n;
    if (kind != no_symbol)
        v->last_board = kind == board;
    if (kind == board)
        v->own_board_self += n;
    if (v->last_board)
        v->own_board += n;
}

static void block_translated(qemu_plugin_id_t id, struct qemu_plugin_tb* tb)
{
    (void)id;
    size_t n = qemu_plugin_tb_n_insns(tb);
    if (n == 0)
        return;
    const char* sym = qemu_plugin_insn_symbol(qemu_plugin_tb_get_insn(tb, 0));
    unsigned kind = !sym ? no_symbol : is_board(sym) ? board : firmware;
    /* Callbacks run before the inline adds and in the order registered:
       the "on" marker's block counts, the "off" marker's does not. */
    if (sym && strcmp(sym, on_name) == 0)
        qemu_plugin_register_vcpu_tb_exec_cb(tb, marker_on, QEMU_PLUGIN_CB_NO_REGS, NULL);
    else if (sym && strcmp(sym, off_name) == 0)
        qemu_plugin_register_vcpu_tb_exec_cb(tb, marker_off, QEMU_PLUGIN_CB_NO_REGS, NULL);
    if (exact)
        qemu_plugin_register_vcpu_tb_exec_cb(tb, block_exec, QEMU_PLUGIN_CB_NO_REGS,
                                             (void*)(((uintptr_t)n << 2) | kind));
    qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &all_insns, n);
    if (kind == board)
        qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &all_board, n);
}

static void vcpu_started(qemu_plugin_id_t id, unsigned int index)
{
    (void)id;
    /* a new thread may take the index of one that ended */
    if (index < max_vcpus)
        memset(&vcpus[index], 0, sizeof vcpus[index]);
    if (index > highest_vcpu)
        highest_vcpu = index;
}

static void line(const char* name, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
static void line(const char* name, const char* fmt, ...)
{
    char value[160];
    char out[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(value, sizeof value, fmt, ap);
    va_end(ap);
    snprintf(out, sizeof out, "field_instructions: %s %s\n", name, value);
    qemu_plugin_outs(out);
}

static double per_field(uint64_t v) { return fields ? (double)v / (double)fields : 0.0; }

static void at_exit(qemu_plugin_id_t id, void* udata)
{
    (void)id;
    (void)udata;
    line("fields", "%" PRIu64, fields);
    line("mode", "%s", exact ? "exact" : "inline");
    if (exact) {
        line("per_field", "%.0f", per_field(sum_own));
        line("board_per_field", "%.0f", per_field(sum_own_board));
        line("board_self_per_field", "%.0f", per_field(sum_own_board_self));
        /* The shared inline counters on top: other threads' instructions
           (less the adds lost when threads run at once). */
        line("other_threads_per_field", "%.1f", per_field(sum_all) - per_field(sum_own));
    } else {
        line("per_field", "%.0f", per_field(sum_all));
        line("board_per_field", "%.0f", per_field(sum_board));
        line("board_self_per_field", "%.0f", per_field(sum_board));
    }
    line("all_threads_per_field", "%.0f", per_field(sum_all));
    line("total_instructions", "%" PRIu64, exact ? sum_own : sum_all);
    line("program_instructions", "%" PRIu64, all_insns);
    line("vcpus", "%u", highest_vcpu + 1);
    if (unpaired_off || beyond_vcpus)
        line("warnings", "unpaired_off=%" PRIu64 " beyond_vcpus=%" PRIu64, unpaired_off, beyond_vcpus);
}

static int set_text(char* dst, size_t size, const char* value)
{
    if (strlen(value) >= size)
        return 0;
    strcpy(dst, value);
    return 1;
}

QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t* info, int argc, char** argv)
{
    (void)info;
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i];
        const char* eq = strchr(a, '=');
        if (!eq) {
            fprintf(stderr, "field_instructions: argument %s is not name=value\n", a);
            return -1;
        }
        size_t k = (size_t)(eq - a);
        const char* v = eq + 1;
        int ok;
        if (k == 2 && strncmp(a, "on", k) == 0)
            ok = set_text(on_name, sizeof on_name, v);
        else if (k == 3 && strncmp(a, "off", k) == 0)
            ok = set_text(off_name, sizeof off_name, v);
        else if (k == 5 && strncmp(a, "board", k) == 0)
            ok = set_text(prefix_text, sizeof prefix_text, v);
        else if (k == 5 && strncmp(a, "exact", k) == 0) {
            bool b = true;
            ok = qemu_plugin_bool_parse("exact", v, &b);
            exact = b;
        } else
            ok = 0;
        if (!ok) {
            fprintf(stderr, "field_instructions: bad argument %s\n", a);
            return -1;
        }
    }
    for (char* p = strtok(prefix_text, ":"); p && n_prefixes < max_prefixes; p = strtok(NULL, ":"))
        prefixes[n_prefixes++] = p;

    qemu_plugin_register_vcpu_init_cb(id, vcpu_started);
    qemu_plugin_register_vcpu_tb_trans_cb(id, block_translated);
    qemu_plugin_register_atexit_cb(id, at_exit, NULL);
    return 0;
}
