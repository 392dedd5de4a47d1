// The panel side of the unit's TCP links: slot requests on the control
// port, command requests on a command link and the per-field exchange of a
// real-time link. Used by vxpanel and by the system tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace panel {

struct pair {
    uint32_t id;
    uint32_t value;
};

// "group.instance.field" (decimal) to a parameter id and back.
bool parse_id(const std::string& text, uint32_t& id);
std::string format_id(uint32_t id);
// The value text as the word of parameter id, in the type of its word: an int
// literal into a float word is that number as a float, a float literal into an
// int word is taken when it is a whole number. False with `why` set (naming
// the parameter and its type) when the id names no parameter or the value
// does not fit it.
bool parse_parameter_value(uint32_t id, const std::string& text, uint32_t& word, std::string& why);
// True when the id names a parameter of the unit; else `why` says so.
bool known_parameter(uint32_t id, std::string& why);
// The record word's type: true for a float word.
bool float_word(std::size_t word);

// Where a client looks for the unit's panels unless told: $VXSIM_ADDR,
// the address the virtual unit listens on, else 127.0.0.1 (its default).
std::string default_host();
// Empty when host is a dotted IPv4 address; else the line that says it is
// not one, naming where it came from (--host, or VXSIM_ADDR when not given).
std::string host_problem(const std::string& host, bool from_option);

// A TCP connection; -1 when it cannot be made within timeout_ms.
int connect_to(const std::string& host, int port, int timeout_ms = 3000);

// The port that hands out slots (5009).
int control_port();
// One control exchange {8, code}; the unit's answer, or 0 when none came
// (within 10 s of the connect, or at once when closed is set: nothing
// listens on the control port).
uint32_t control_exchange(const std::string& host, uint32_t code, bool* closed = nullptr);
// Asks for a slot: its real-time port, 0 when all are taken, -1 on an error.
int request_slot(const std::string& host, bool* closed = nullptr);

// One TCP connection to a port of the unit.
class link_socket {
public:
    link_socket() = default;
    ~link_socket();
    link_socket(const link_socket&) = delete;
    link_socket& operator=(const link_socket&) = delete;

    bool connect(const std::string& host, int port);
    void close();
    int fd() const { return fd_; }

protected:
    int fd_ = -1;
};

class command_link : public link_socket {
public:
    static const int default_reply_timeout_ms;

    // One request (its length word is set here) and its reply.
    bool exchange(std::vector<uint8_t> request, std::vector<uint8_t>& reply);
    // Builds {length, command, words...} followed by bytes.
    bool call(uint32_t command, const std::vector<uint32_t>& words, std::vector<uint8_t>& reply,
              const std::string& bytes = {});

    bool get_values(const std::vector<uint32_t>& ids, std::vector<pair>& out);
    bool set_values(const std::vector<pair>& values);
    // A catalogue file by type and number word (number | frame << 16).
    // True exactly when the unit stored the file. *note (when given) says
    // why not, or what went amiss after the file was stored.
    bool upload(uint32_t type, uint32_t number_word, const std::string& data, std::string* note = nullptr);
    bool download(uint32_t type, uint32_t number_word, std::string& data);
    bool menu_command(uint32_t code);
    // How long a request waits for its reply: unless set, as long as the
    // unit may take for any of them (a held item answers at 30 s) and 10 s
    // more for the link.
    void set_reply_timeout(int ms) { reply_timeout_ms_ = ms; }
    // What became of the last request that failed, as the end of a sentence
    // about `asked` ("store the file"): "the unit refused to store the file".
    std::string failure(const std::string& asked) const;
    // Source name n (1 to 23) as UTF-16 units.
    bool set_name(uint32_t n, const std::u16string& name);
    bool get_name(uint32_t n, std::u16string& name);

private:
    enum class outcome { answered, refused, no_answer, closed, not_sent };
    int reply_timeout_ms_ = default_reply_timeout_ms;
    outcome last_ = outcome::answered;
};

class realtime_link : public link_socket {
public:
    // Waits for the unit's packet (at most timeout_ms), then answers with
    // `send` (empty: an 8-byte packet). The pairs received go to `got`.
    bool exchange(std::vector<pair>& got, const std::vector<pair>& send = {}, int timeout_ms = 5000);
};

uint32_t word_at(const std::vector<uint8_t>& bytes, std::size_t k);

}  // namespace panel
