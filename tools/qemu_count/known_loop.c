/*
 * A check of field_instructions.so: ten "fields" of a known instruction
 * count, a part of them in a function the check names as the board's, while
 * a second thread spins throughout. Each field runs spin(1000) and
 * board_work(250) between the markers: loops of two instructions an
 * iteration (a subtract and a branch), so 2,000 and 500 instructions and a
 * few for the calls; board_work also clears a buffer with the C library's
 * memset, which is to count as the board's but not as its own code.
 * Built for the guest with -O2.
 */
#include <pthread.h>
#include <stdatomic.h>
#include <string.h>

static atomic_int stop;

__attribute__((noinline, noipa)) void vx_count_on(void) { __asm__ volatile("" ::: "memory"); }
__attribute__((noinline, noipa)) void vx_count_off(void) { __asm__ volatile("" ::: "memory"); }

__attribute__((noinline, noipa)) static void spin(unsigned n)
{
    __asm__ volatile("1: subs %0, %0, #1\n\tbne 1b" : "+r"(n) : : "cc");
}

static char buffer[4096];

__attribute__((noinline, noipa)) void board_work(unsigned n)
{
    size_t size = n * 16;
    __asm__ volatile("1: subs %0, %0, #1\n\tbne 1b" : "+r"(n) : : "cc");
    memset(buffer, n, size);
    __asm__ volatile("" : : "r"(buffer) : "memory");
}

static void* other(void* arg)
{
    (void)arg;
    while (!atomic_load(&stop))
        spin(100);
    return 0;
}

int main(void)
{
    pthread_t t;
    if (pthread_create(&t, 0, other, 0) != 0)
        return 1;
    for (int i = 0; i < 10; ++i) {
        spin(200000); /* the other thread runs beside the fields */
        vx_count_on();
        spin(1000);
        board_work(250);
        vx_count_off();
    }
    atomic_store(&stop, 1);
    pthread_join(t, 0);
    return 0;
}
