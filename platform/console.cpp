// The console queue (platform/console.h). One ring of records, each a line
// (or one piece of a long one) with a header: printers put records under a
// short lock that no one holds across a write; the console thread alone
// takes them out and writes them. Head and tail are atomics, so the end of
// the process (a fatal signal's handler included) can take the records out
// without the lock once the console thread has stepped aside.
#include "platform/console.h"

#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/os.h"

namespace console {

namespace {

static_assert((queue_bytes & (queue_bytes - 1)) == 0, "positions wrap at the ring's size");
static_assert(line_bytes <= PIPE_BUF, "one write of a batch into a pipe is never split");

struct record_header {
    uint32_t size_and_stream;  // payload bytes, stderr_bit for standard error
    uint32_t dropped_before;   // lines dropped just before this one
};
static_assert(sizeof(record_header) == 8, "the size queue_bytes counts with");
constexpr uint32_t stderr_bit = 0x80000000u;

// How long the end waits for a console that takes nothing.
constexpr int stalled_ms = 1000;

char ring[queue_bytes];
std::atomic<uint32_t> head{0};  // grows as producers put (under mu)
std::atomic<uint32_t> tail{0};  // grows as the one consumer takes
// Priority inheritance: a field job that finds a low thread putting its
// line lends it its priority for those few instructions.
pthread_mutex_t mu;
struct hold_mu {
    hold_mu() { pthread_mutex_lock(&mu); }
    ~hold_mu() { pthread_mutex_unlock(&mu); }
    hold_mu(const hold_mu&) = delete;
    hold_mu& operator=(const hold_mu&) = delete;
};
std::atomic<unsigned long> dropped_pending{0};  // changed under mu
std::atomic<unsigned long> dropped_total{0};
std::atomic<unsigned long> queued_total{0};

std::atomic<bool> started{false};
std::atomic<bool> sleeping{false};   // the console thread waits for a line
std::atomic<bool> writing{false};    // the console thread takes or writes a batch
std::atomic<bool> sealed{false};     // the end has begun: the console thread stops
std::atomic<bool> finishing{false};  // one end drains
thread_local bool on_console_thread = false;

const char* drop_prefix = "";
const char* drop_suffix = "";
const char* drop_one_suffix = "";

// What a stream holds of a line not yet ended; only under its FILE's lock.
struct stream {
    int fd;
    char text[line_bytes];
    std::size_t used;
};
stream streams[2] = {{1, {}, 0}, {2, {}, 0}};

char batch[line_bytes];         // the console thread's
char finish_batch[line_bytes];  // the end's

void copy_in(uint32_t at, const char* p, std::size_t n)
{
    if (n == 0)
        return;
    const std::size_t i = at & (queue_bytes - 1);
    const std::size_t first = n < queue_bytes - i ? n : queue_bytes - i;
    std::memcpy(ring + i, p, first);
    std::memcpy(ring, p + first, n - first);
}

void copy_out(uint32_t at, char* p, std::size_t n)
{
    const std::size_t i = at & (queue_bytes - 1);
    const std::size_t first = n < queue_bytes - i ? n : queue_bytes - i;
    std::memcpy(p, ring + i, first);
    std::memcpy(p + first, ring, n - first);
}

// One line, the text of a and then of b, as records of at most line_bytes:
// all of them queued, or the line dropped and counted. Under mu.
void put_locked(int s, const char* a, std::size_t an, const char* b, std::size_t bn)
{
    const std::size_t n = an + bn;
    const std::size_t pieces = n <= line_bytes ? 1 : (n + line_bytes - 1) / line_bytes;
    uint32_t h = head.load(std::memory_order_relaxed);
    const uint32_t t = tail.load(std::memory_order_acquire);
    const unsigned long before = dropped_pending.load(std::memory_order_relaxed);
    if (n + pieces * sizeof(record_header) > queue_bytes - (h - t)) {
        dropped_pending.store(before + 1, std::memory_order_relaxed);
        dropped_total.store(dropped_total.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return;
    }
    const uint32_t bit = s == 1 ? stderr_bit : 0u;
    if (pieces == 1) {
        const record_header r{static_cast<uint32_t>(n) | bit, static_cast<uint32_t>(before)};
        copy_in(h, reinterpret_cast<const char*>(&r), sizeof r);
        copy_in(h + sizeof r, a, an);
        copy_in(h + static_cast<uint32_t>(sizeof r + an), b, bn);
        h += static_cast<uint32_t>(sizeof r + n);
    } else {
        std::size_t done = 0;
        for (std::size_t k = 0; k < pieces; ++k) {
            const std::size_t len = n - done < line_bytes ? n - done : line_bytes;
            const record_header r{static_cast<uint32_t>(len) | bit, k == 0 ? static_cast<uint32_t>(before) : 0u};
            copy_in(h, reinterpret_cast<const char*>(&r), sizeof r);
            h += sizeof r;
            // The piece's bytes from a, then from b.
            const std::size_t from_a = done < an ? (an - done < len ? an - done : len) : 0;
            copy_in(h, a + done, from_a);
            if (len > from_a)
                copy_in(h + static_cast<uint32_t>(from_a), b + (done + from_a - an), len - from_a);
            h += static_cast<uint32_t>(len);
            done += len;
        }
    }
    if (before != 0)
        dropped_pending.store(0, std::memory_order_relaxed);
    queued_total.store(queued_total.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    // Either the console thread sees the new head before it sleeps, or this
    // sees it sleeping (both in one total order).
    head.store(h);
    if (sleeping.load())
        head.notify_one();
}

void put(int s, const char* a, std::size_t an, const char* b, std::size_t bn)
{
    hold_mu hold;
    put_locked(s, a, an, b, bn);
}

// The stream's writer, under its FILE's lock: each line that ends here goes
// into the queue whole, what follows the last line end waits for its end.
ssize_t stream_write(void* cookie, const char* buf, std::size_t size)
{
    stream& st = *static_cast<stream*>(cookie);
    const int s = &st == &streams[1] ? 1 : 0;
    const char* p = buf;
    const char* end = buf + size;
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (nl == nullptr) {
            std::size_t rest = static_cast<std::size_t>(end - p);
            if (st.used + rest > line_bytes) {
                // No end in sight: what is held goes as a line of its own.
                put(s, st.text, st.used, nullptr, 0);
                st.used = 0;
            }
            while (rest > line_bytes) {
                put(s, p, line_bytes, nullptr, 0);
                p += line_bytes;
                rest -= line_bytes;
            }
            std::memcpy(st.text + st.used, p, rest);
            st.used += rest;
            break;
        }
        const std::size_t len = static_cast<std::size_t>(nl + 1 - p);
        put(s, st.text, st.used, p, len);
        st.used = 0;
        p = nl + 1;
    }
    return static_cast<ssize_t>(size);
}

// "<prefix>N<suffix>\n" (the one suffix for 1) into out (async-signal-safe); its length.
std::size_t drop_line(unsigned long n, char* out, std::size_t cap)
{
    const bool n_was_one = n == 1;
    std::size_t used = 0;
    auto add = [&](const char* t) {
        while (*t != '\0' && used + 1 < cap)
            out[used++] = *t++;
    };
    char digits[24];
    int k = sizeof digits;
    digits[--k] = '\0';
    do {
        digits[--k] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0 && k > 0);
    add(drop_prefix);
    add(digits + k);
    add(n_was_one ? drop_one_suffix : drop_suffix);
    out[used++] = '\n';
    return used;
}

// Writes n bytes; the console thread waits as long as the console does,
// the end (bounded) only while the console takes something each second.
bool write_all(int fd, const char* p, std::size_t n, bool bounded)
{
    while (n > 0) {
        if (bounded) {
            pollfd w{fd, POLLOUT, 0};
            const int r = ::poll(&w, 1, stalled_ms);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0 || (w.revents & (POLLERR | POLLNVAL)) != 0)
                return false;
        }
        const ssize_t k = os::console_write(fd, p, n);
        if (k < 0 && errno == EINTR)
            continue;
        if (k < 0 && errno == EAGAIN && !bounded) {
            // A console left non-blocking by someone else: wait for room.
            pollfd w{fd, POLLOUT, 0};
            (void)::poll(&w, 1, stalled_ms);
            continue;
        }
        if (k <= 0)
            return false;  // the console has gone (EPIPE, ...): the lines with it
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

// Takes a batch from the tail: records of one stream, whole, at most
// line_bytes together, the first carrying the count of lines dropped
// before it. Only the one consumer calls it.
struct taken {
    int fd = 1;
    std::size_t size = 0;
    unsigned long dropped_before = 0;
};

taken take(char* out)
{
    taken b;
    uint32_t t = tail.load(std::memory_order_relaxed);
    const uint32_t h = head.load(std::memory_order_acquire);
    bool first = true;
    while (t != h) {
        record_header r;
        copy_out(t, reinterpret_cast<char*>(&r), sizeof r);
        const std::size_t len = r.size_and_stream & ~stderr_bit;
        const int fd = (r.size_and_stream & stderr_bit) != 0 ? 2 : 1;
        if (!first && (fd != b.fd || r.dropped_before != 0 || b.size + len > line_bytes))
            break;
        if (first) {
            b.fd = fd;
            b.dropped_before = r.dropped_before;
            first = false;
        }
        copy_out(t + sizeof r, out + b.size, len);
        b.size += len;
        t += static_cast<uint32_t>(sizeof r + len);
    }
    tail.store(t, std::memory_order_release);
    return b;
}

// The console thread's turn to write, unless the end has begun (then it
// stops for good). Either it sees sealed, or the end sees it writing.
bool begin_write()
{
    writing.store(true);
    if (sealed.load()) {
        writing.store(false);
        return false;
    }
    return true;
}

void write_dropped(int fd, unsigned long n, bool bounded)
{
    char line[256];
    const std::size_t len = drop_line(n, line, sizeof line);
    (void)write_all(fd, line, len, bounded);
}

// Lines dropped after the last one queued, taken once the queue is empty.
unsigned long take_dropped_at_end()
{
    hold_mu hold;
    if (head.load() != tail.load(std::memory_order_relaxed))
        return 0;
    return dropped_pending.exchange(0, std::memory_order_relaxed);
}

void* console_thread(void*)
{
    on_console_thread = true;
    // Signals for the process go to the printing threads: the handler of
    // one that ends the unit waits for this thread's write.
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGXCPU})
        sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    for (;;) {
        const uint32_t t = tail.load(std::memory_order_relaxed);
        if (head.load(std::memory_order_acquire) == t) {
            if (const unsigned long n = take_dropped_at_end()) {
                if (!begin_write())
                    return nullptr;
                write_dropped(1, n, false);
                writing.store(false);
                continue;
            }
            sleeping.store(true);
            if (head.load() == t)
                head.wait(t);
            sleeping.store(false);
            continue;
        }
        if (!begin_write())
            return nullptr;
        const taken b = take(batch);
        if (b.dropped_before != 0)
            write_dropped(b.fd, b.dropped_before, false);
        (void)write_all(b.fd, batch, b.size, false);
        writing.store(false);
    }
}

void sleep_ms(long ms)
{
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// What the stream holds of an unended line, queued as it is (normal end).
void flush_stream(FILE* f, stream& st)
{
    flockfile(f);
    fflush_unlocked(f);
    if (st.used > 0) {
        put(&st == &streams[1] ? 1 : 0, st.text, st.used, nullptr, 0);
        st.used = 0;
    }
    funlockfile(f);
}

FILE* console_out = nullptr;
FILE* console_err = nullptr;

}  // namespace

void start(const char* dropped_prefix, const char* dropped_suffix, const char* dropped_one_suffix)
{
    if (started.load())
        return;
    drop_prefix = dropped_prefix;
    drop_suffix = dropped_suffix;
    drop_one_suffix = dropped_one_suffix;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Only where the kernel has priority-inheriting futexes (an emulator
    // may lack them): releasing a free one is refused with EPERM there.
    int probe = 0;
    if (::syscall(SYS_futex, &probe, FUTEX_UNLOCK_PI, 0, nullptr, nullptr, 0) != 0 && errno == EPERM)
        pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init(&mu, &attr);
    pthread_mutexattr_destroy(&attr);
    const cookie_io_functions_t io{nullptr, stream_write, nullptr, nullptr};
    FILE* out = fopencookie(&streams[0], "w", io);
    FILE* err = fopencookie(&streams[1], "w", io);
    if (out == nullptr || err == nullptr) {
        if (out)
            std::fclose(out);
        if (err)
            std::fclose(err);
        return;  // the console stays as it was
    }
    // Each line as it ends: a line is one record.
    std::setvbuf(out, nullptr, _IOLBF, BUFSIZ);
    std::setvbuf(err, nullptr, _IOLBF, BUFSIZ);
    std::fflush(stdout);
    std::fflush(stderr);
    FILE* const was_out = stdout;
    FILE* const was_err = stderr;
    stdout = out;
    stderr = err;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, console_thread, nullptr) != 0) {
        stdout = was_out;
        stderr = was_err;
        std::fclose(out);
        std::fclose(err);
        return;
    }
    pthread_detach(thread);
    console_out = out;
    console_err = err;
    started.store(true);
}

void finish(bool from_signal)
{
    if (!started.load() || finishing.exchange(true))
        return;
    if (!from_signal) {
        flush_stream(console_out, streams[0]);
        flush_stream(console_err, streams[1]);
    }
    sealed.store(true);
    // The console thread's batch in flight goes out first; a console that
    // takes nothing for a second is not waited for.
    if (!on_console_thread)
        for (int waited = 0; writing.load() && waited < stalled_ms; ++waited)
            sleep_ms(1);
    for (;;) {
        if (head.load(std::memory_order_acquire) == tail.load(std::memory_order_relaxed)) {
            // Without the lock in a handler: the count of a line dropped
            // this instant may be missed.
            const unsigned long n =
                from_signal ? dropped_pending.exchange(0, std::memory_order_relaxed) : take_dropped_at_end();
            if (n != 0)
                write_dropped(1, n, true);
            return;
        }
        const taken b = take(finish_batch);
        if (b.dropped_before != 0)
            write_dropped(b.fd, b.dropped_before, true);
        if (!write_all(b.fd, finish_batch, b.size, true))
            return;
    }
}

void last_line(const char* text, std::size_t n, bool from_signal)
{
    if (!started.load()) {
        (void)!::write(STDERR_FILENO, text, n);
        return;
    }
    finish(from_signal);
    (void)write_all(STDERR_FILENO, text, n, true);
}

unsigned long dropped_lines() { return dropped_total.load(); }
unsigned long queued_lines() { return queued_total.load(); }
std::size_t queued_bytes() { return head.load() - tail.load(); }

}  // namespace console
