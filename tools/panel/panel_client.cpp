/*
 * Builds and reads the packets that a panel exchanges with the unit over TCP, and turns parameter
 * ids and values between text and 32-bit words. A packet starts with its length in bytes, followed
 * by a second word that holds a command, code or status, then the payload. All sockets come from
 * connect_to; command_link::exchange moves one request and its reply, call adds the check for a
 * refusal, and the other command methods build on call. A failed send or receive closes the link,
 * so later requests fail at once until connect is called again. The outcome of the latest request
 * is kept for failure(), which has to be asked before the next one.
 */
#include "panel/panel_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/file_io.h"
#include "board/item_changes.h"
#include "panel/record_word_types.h"
#include "remote/command_proc.h"
#include "remote/network_driver.h"
#include "remote/panel_packet.h"
#include "state/parameter_map.h"

namespace panel {

namespace {

constexpr int link_timeout_ms = 10000;
constexpr std::size_t reply_size = network_driver::command_buffer_size;

// Low byte first whatever the host: 0x01020304 is appended as 04 03 02 01.
void put_word(std::vector<uint8_t>& v, uint32_t w)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<uint8_t>(w >> (8 * i)));
}

}  // namespace

// A word that does not lie wholly inside bytes reads as 0: with 10 bytes, word 2 would need 12.
// Callers check the size first where 0 could be a real value. The copy avoids an unaligned read.
uint32_t word_at(const std::vector<uint8_t>& bytes, std::size_t k)
{
    uint32_t w = 0;
    if (4 * k + 4 <= bytes.size())
        std::memcpy(&w, bytes.data() + 4 * k, 4);
    return w;
}

bool parse_id(const std::string& text, uint32_t& id)
{
    unsigned g, i, f;
    char tail;
    // The extra %c catches trailing text: "1.2.3x" converts four items and is refused. "1.2.3"
    // becomes 0x00010203. A negative part wraps to a huge unsigned number and fails the range
    // test.
    if (std::sscanf(text.c_str(), "%u.%u.%u%c", &g, &i, &f, &tail) != 3 || g > 0x7fff || i > 255 || f > 255)
        return false;
    id = g << 16 | i << 8 | f;
    return true;
}

std::string format_id(uint32_t id)
{
    return std::to_string(id >> 16) + "." + std::to_string((id >> 8) & 255) + "." + std::to_string(id & 255);
}

// The - 1 leaves out the string's closing zero. A word past the table counts as an int.
bool float_word(std::size_t word) { return word < sizeof record_word_types - 1 && record_word_types[word] == 'f'; }

// "0" is valid for both word types, so a false result can come just from an id that does not
// resolve.
bool known_parameter(uint32_t id, std::string& why)
{
    uint32_t unused = 0;
    return parse_parameter_value(id, "0", unused, why);
}

bool parse_parameter_value(uint32_t id, const std::string& text, uint32_t& word, std::string& why)
{
    std::size_t index = 0;
    if (!parameter_map::instance().resolve(id, index)) {
        why = "no parameter " + format_id(id);
        return false;
    }
    const bool is_float = float_word(index);
    const std::string name = format_id(id) + (is_float ? " is a float parameter" : " is an int parameter");
    char* end = nullptr;
    // The conversions set errno on a range error but do not clear it, so an old value would look
    // like a new failure.
    errno = 0;
    if (is_float) {
        // Any number the text spells, int or float: written as that float.
        const float f = text.empty() ? 0.0f : std::strtof(text.c_str(), &end);
        // The empty test has to come first, as end is still null then. The space test is needed
        // because strtof skips leading blanks.
        if (text.empty() || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0]))) {
            why = name + ": not a number: " + text;
            return false;
        }
        // ERANGE is also raised for numbers too small for a float; those pass as a tiny value or
        // zero. A spelled-out "inf" passes too, since it raises no error.
        if (errno == ERANGE && std::isinf(f)) {
            why = name + ": too large for a float: " + text;
            return false;
        }
        // The word carries the float's bit pattern, not its rounded value: "1" gives 0x3f800000.
        word = std::bit_cast<uint32_t>(f);
        return true;
    }
    // An int word takes an int (decimal, or 0x hex up to all 32 bits), or a
    // float literal that is a whole number in the int range.
    const bool float_text =
        text.find_first_of(".eEnNiI") != std::string::npos && text.find_first_of("xX") == std::string::npos;
    // Hex text is kept from the float branch because 0xE0 contains an E. The letters n and i send
    // "nan" and "inf" there, where the finite test refuses them.
    if (!text.empty() && !std::isspace(static_cast<unsigned char>(text[0]))) {
        if (!float_text) {
            // Base 0 picks the base from the prefix, so "010" is octal 8. The 64-bit result lets
            // both "-1" and "0xffffffff" through, and both give the word 0xffffffff.
            const long long v = std::strtoll(text.c_str(), &end, 0);
            if (*end == '\0' && errno == 0 && v >= INT32_MIN && v <= static_cast<long long>(UINT32_MAX)) {
                word = static_cast<uint32_t>(v);
                return true;
            }
        } else {
            const double d = std::strtod(text.c_str(), &end);
            // "1e3" is taken as 1000 and "2.5" is refused. The limit is the signed range, so
            // "4294967295.0" fails here although "4294967295" passes above. Testing the range
            // first keeps the cast to int32_t defined.
            if (*end == '\0' && std::isfinite(d) && d == std::trunc(d) && d >= INT32_MIN && d <= INT32_MAX) {
                word = static_cast<uint32_t>(static_cast<int32_t>(d));
                return true;
            }
        }
    }
    why = name + ": not an int that fits it: " + text;
    return false;
}

std::string default_host()
{
    // Set but empty is no address either: refused like --host ''.
    const char* a = std::getenv("VXSIM_ADDR");
    return a != nullptr ? std::string(a) : std::string("127.0.0.1");
}

std::string host_problem(const std::string& host, bool from_option)
{
    in_addr a{};
    if (inet_pton(AF_INET, host.c_str(), &a) == 1)
        return {};
    return (from_option ? "--host " : "VXSIM_ADDR=") + host + ": not an IPv4 address";
}

int connect_to(const std::string& host, int port, int timeout_ms)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &sa.sin_addr) != 1)
        return -1;
    // Non-blocking, so that the wait for the connection can be bounded by poll instead of the
    // system's own, much longer limit.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        pollfd p{fd, POLLOUT, 0};
        int err = errno;
        socklen_t len = sizeof err;
        if (err == EINPROGRESS) {
            // A socket that turns writable has finished connecting, but perhaps with an error, so
            // SO_ERROR has the last word: 0 means connected. A failed poll counts as a timeout.
            err = poll(&p, 1, timeout_ms) != 1                            ? ETIMEDOUT
                  : getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 ? errno
                                                                          : err;
        }
        if (err != 0) {
            // The caller tells a closed port (ECONNREFUSED) from a silent one.
            ::close(fd);
            errno = err;
            return -1;
        }
    }
    // Non-blocking mode was for the connect alone.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const int on = 1;
    // Sends small packets at once; otherwise the system could hold one back until earlier data is
    // acknowledged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

int control_port() { return network_driver::first_port + 8; }

uint32_t control_exchange(const std::string& host, uint32_t code, bool* closed)
{
    const int fd = connect_to(host, control_port());
    // errno has to be read right after connect_to, before another call can change it.
    if (closed != nullptr)
        *closed = fd < 0 && errno == ECONNREFUSED;
    if (fd < 0)
        return 0;
    const uint32_t out[2] = {8, code};
    uint8_t in[16];
    std::size_t n = 0;
    uint32_t answer = 0;
    // If either direction fails, answer keeps its 0. The unit's word follows the 4-byte length.
    if (send_packet_to_host(fd, reinterpret_cast<const uint8_t*>(out), sizeof out, link_timeout_ms) &&
        recv_packet_from_host(fd, in, sizeof in, n, link_timeout_ms, link_timeout_ms))
        std::memcpy(&answer, in + 4, 4);
    ::close(fd);
    return answer;
}

int request_slot(const std::string& host, bool* closed)
{
    const uint32_t a = control_exchange(host, panel_control_code::slot_request, closed);
    // Tested before the tag in the upper half, so this answer gives 0 whatever its upper half
    // holds. In a slot answer the lower half is the port: 0x1389 there is 5001.
    if (a == panel_control_code::no_slot)
        return 0;
    if ((a & 0xffff0000u) != panel_control_code::slot_answer)
        return -1;
    return static_cast<int>(a & 0xffffu);
}

// ---- links -----------------------------------------------------------------------

link_socket::~link_socket() { close(); }

bool link_socket::connect(const std::string& host, int port)
{
    // Dropping the old socket first lets an object be reused for a new connection without leaking
    // a descriptor.
    close();
    fd_ = connect_to(host, port);
    return fd_ >= 0;
}

void link_socket::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// With the 30 s that a held item may take, this comes to 30000 + 10000 = 40000 ms.
const int command_link::default_reply_timeout_ms = static_cast<int>(items::item_wait_bound.count()) + link_timeout_ms;

bool command_link::exchange(std::vector<uint8_t> request, std::vector<uint8_t>& reply)
{
    // A request needs at least its length and command words, 8 bytes, before the length can be
    // filled in. It is taken by value, so the caller's copy stays as it was.
    if (fd_ < 0 || request.size() < 8) {
        last_ = outcome::not_sent;
        return false;
    }
    const uint32_t n = static_cast<uint32_t>(request.size());
    std::memcpy(request.data(), &n, 4);
    reply.assign(reply_size, 0);
    std::size_t got = 0;
    if (!send_packet_to_host(fd_, request.data(), request.size(), link_timeout_ms)) {
        last_ = outcome::closed;
        close();
        return false;
    }
    if (!recv_packet_from_host(fd_, reply.data(), reply.size(), got, reply_timeout_ms_, link_timeout_ms)) {
        // A link still open with nothing to read: the wait ran out.
        uint8_t b = 0;
        // Peeks without waiting or taking data, and has to run before close(). End of stream,
        // another error or leftover bytes all count as closed.
        const ssize_t r = ::recv(fd_, &b, 1, MSG_PEEK | MSG_DONTWAIT);
        last_ = r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? outcome::no_answer : outcome::closed;
        // After a timeout the link cannot be kept: a late reply would be read as the answer to the
        // next request.
        close();
        return false;
    }
    last_ = outcome::answered;
    reply.resize(got);
    return true;
}

std::string command_link::failure(const std::string& asked) const
{
    switch (last_) {
    case outcome::refused: return "the unit refused to " + asked;
    case outcome::no_answer:
        return "the unit did not answer within " + std::to_string(reply_timeout_ms_ / 1000) + " s when asked to " +
               asked;
    case outcome::closed: return "the unit closed the link when asked to " + asked;
    case outcome::not_sent: return "the link was closed before the unit could be asked to " + asked;
    // The exchange itself worked, but the caller found the reply unusable, for example too short.
    case outcome::answered: break;
    }
    return "the unit's answer when asked to " + asked + " was not the one expected";
}

bool command_link::call(uint32_t command, const std::vector<uint32_t>& words, std::vector<uint8_t>& reply,
                        const std::string& bytes)
{
    std::vector<uint8_t> r;
    // Holds the place of the length, which exchange fills in. A full upload block has 16 bytes of
    // words and 16000 of data, so its length is 16016.
    put_word(r, 0);
    put_word(r, command);
    for (uint32_t w : words)
        put_word(r, w);
    r.insert(r.end(), bytes.begin(), bytes.end());
    if (!exchange(std::move(r), reply))
        return false;
    // A refusal is a complete reply, so the link stays open for further requests.
    if (word_at(reply, 1) == reply_failed) {
        last_ = outcome::refused;
        return false;
    }
    return true;
}

bool command_link::get_values(const std::vector<uint32_t>& ids, std::vector<pair>& out)
{
    out.clear();
    std::vector<uint8_t> reply;
    // The reply has an 8-byte head and 8 bytes per id: three ids need 32. On failure out stays
    // empty.
    if (!call(VX_COMMAND_GET_VALUES, ids, reply) || reply.size() < 8 + 8 * ids.size())
        return false;
    for (std::size_t j = 0; j < ids.size(); ++j)
        out.push_back({word_at(reply, 2 + 2 * j), word_at(reply, 3 + 2 * j)});
    return true;
}

bool command_link::set_values(const std::vector<pair>& values)
{
    std::vector<uint32_t> words;
    for (const pair& p : values) {
        words.push_back(p.id);
        words.push_back(p.value);
    }
    std::vector<uint8_t> reply;
    return call(VX_COMMAND_SET_VALUES, words, reply);
}

bool command_link::upload(uint32_t type, uint32_t number_word, const std::string& data, std::string* note)
{
    std::string why;
    // Returns false so that it can follow || in a step. It takes the reason at once, before
    // another call overwrites the outcome.
    auto failed = [&](const std::string& step) {
        why = failure(step);
        return false;
    };
    std::vector<uint8_t> reply;
    bool stored = call(VX_COMMAND_OPEN_DATA_FILE, {type, number_word, 1}, reply) || failed("open the file");
    uint32_t seq = 0;
    // 40000 bytes go as blocks 0, 1 and 2 of 16000, 16000 and 8000. Empty data sends no block,
    // just open and close. A failed step ends the loop and skips the close.
    for (std::size_t at = 0; stored && at < data.size(); at += 16000, ++seq) {
        const std::string piece = data.substr(at, 16000);
        stored = call(VX_COMMAND_WRITE_DATA_BLOCK, {static_cast<uint32_t>(piece.size()), seq}, reply, piece) ||
                 failed("take block " + std::to_string(seq));
    }
    // The close answers whether the file is in place.
    stored = stored && (call(VX_COMMAND_CLOSE_DATA_FILE, {}, reply) || failed("store the file (close)"));
    // Only the types with a change count are told of the change: the unit
    // answers a multiviewer layout's FILE_CHANGED with a failure by rule.
    if (stored && type <= static_cast<uint32_t>(file_type::ani_logo) && !call(VX_COMMAND_FILE_CHANGED, {type}, reply))
        why = "the file is stored, but the unit did not count the change";
    if (note != nullptr)
        *note = why;
    return stored;
}

bool command_link::download(uint32_t type, uint32_t number_word, std::string& data)
{
    data.clear();
    std::vector<uint8_t> reply;
    // The last word, 0, opens for reading; upload passes 1 there to write.
    if (!call(VX_COMMAND_OPEN_DATA_FILE, {type, number_word, 0}, reply))
        return false;
    constexpr uint32_t block = 16000;
    for (;;) {
        if (!call(VX_COMMAND_READ_DATA_BLOCK, {block}, reply))
            return false;
        const uint32_t n = word_at(reply, 2);
        // Checked before the append, so a count larger than the reply cannot read past its end.
        if (reply.size() < 12 + static_cast<std::size_t>(n))
            return false;
        data.append(reinterpret_cast<const char*>(reply.data()) + 12, n);
        // A short block marks the end, so a file of exactly 32000 bytes takes a third read that
        // returns 0 bytes. After a failure, data may hold the blocks read so far.
        if (n < block)
            break;
    }
    return call(VX_COMMAND_CLOSE_DATA_FILE, {}, reply);
}

bool command_link::menu_command(uint32_t code)
{
    std::vector<uint8_t> reply;
    return call(VX_COMMAND_MENU_COMMAND, {code}, reply);
}

bool command_link::set_name(uint32_t n, const std::u16string& name)
{
    std::string bytes;
    // Low byte first. The count sent with the name is in UTF-16 units, so a character outside the
    // basic plane counts as two.
    for (char16_t u : name) {
        bytes.push_back(static_cast<char>(u & 0xff));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    std::vector<uint8_t> reply;
    return call(VX_COMMAND_SET_NAME, {n, static_cast<uint32_t>(name.size())}, reply, bytes);
}

bool command_link::get_name(uint32_t n, std::u16string& name)
{
    name.clear();
    std::vector<uint8_t> reply;
    if (!call(VX_COMMAND_GET_NAME, {n}, reply) || reply.size() < 12)
        return false;
    const uint32_t count = word_at(reply, 2);
    // At most 16 units are taken, and they must all be inside the reply: a 5-unit name needs 22
    // bytes.
    if (count > 16 || reply.size() < 12 + 2 * static_cast<std::size_t>(count))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        name.push_back(static_cast<char16_t>(reply[12 + 2 * i] | reply[13 + 2 * i] << 8));
    return true;
}

// ---- real-time link ------------------------------------------------------------------

bool realtime_link::exchange(std::vector<pair>& got, const std::vector<pair>& send, int timeout_ms)
{
    got.clear();
    if (fd_ < 0)
        return false;
    std::vector<uint8_t> in(network_driver::realtime_buffer_size);
    std::size_t n = 0;
    // The unit speaks first in each exchange, so the receive has to come before the send.
    if (!recv_packet_from_host(fd_, in.data(), in.size(), n, timeout_ms, link_timeout_ms)) {
        close();
        return false;
    }
    // Goes by the received length n, not the size of the buffer: 24 bytes give two pairs, and an
    // incomplete pair at the end is dropped.
    for (std::size_t j = 0; 8 + 8 * j + 8 <= n; ++j)
        got.push_back({word_at(in, 2 + 2 * j), word_at(in, 3 + 2 * j)});
    std::vector<uint8_t> out;
    // With nothing to send this is 8, and the packet still goes out as the answer.
    put_word(out, static_cast<uint32_t>(8 + 8 * send.size()));
    put_word(out, 0);
    for (const pair& p : send) {
        put_word(out, p.id);
        put_word(out, p.value);
    }
    // If the send fails, got still holds the pairs that arrived, although the result is false.
    if (!send_packet_to_host(fd_, out.data(), out.size(), link_timeout_ms)) {
        close();
        return false;
    }
    return true;
}

}  // namespace panel
