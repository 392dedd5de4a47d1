/*
 * Writes, signs and checks the text manifest that ties a software version to its files. On the
 * producing side format builds the text and sign signs its bytes; verify_directory goes the other
 * way. It reads key, manifest and signature, checks the signature over the raw text, and only then
 * parses it and compares the directory with the entries. Names are compared in both directions, so
 * an extra file fails as well as a missing one. The functions share no state between calls, and
 * the first failed check ends the verification with its reason in why.
 */
#include "remote/software_manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "board/file_io.h"
#include "platform/os.h"

namespace software_manifest {

namespace {

// format writes this line and parse demands it exactly, so a changed text makes manifests with the
// former line malformed.
constexpr const char* header_line = "vxproc software manifest 1";

struct pkey_free {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct md_ctx_free {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct bio_free {
    void operator()(BIO* b) const { BIO_free(b); }
};

// A whole small file; false when missing, no regular file, larger than
// limit or (with links::refuse) a link, with what was refused added to why.
bool read_small_file(const std::string& path, std::size_t limit, std::string& out, file_io::links l, std::string& why)
{
    file_io::read_result r = file_io::read_result::ok;
    const int fd = file_io::open_regular(path.c_str(), limit, r, l);
    if (fd < 0) {
        // The caller has already put its own message in why, such as "no manifest"; a missing file
        // adds nothing to it, other refusals add their detail in brackets.
        if (r != file_io::read_result::missing)
            why += " (" + file_io::describe(path.c_str(), r, limit) + ")";
        return false;
    }
    out.clear();
    char buf[4096];
    bool ok = true;
    for (;;) {
        const ssize_t n = os::read(fd, buf, sizeof buf);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        // open_regular was given the same limit, but the file can grow while it is read, so the
        // total is checked again. Exactly limit bytes still pass.
        if (out.size() + static_cast<std::size_t>(n) > limit) {
            ok = false;
            break;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    os::close(fd);
    return ok;
}

// Hashes from the descriptor's current position to the end of the file, so fd must be freshly
// opened for a digest of the whole file. The 64 KiB buffer is one per thread, which keeps it off
// the stack without sharing it between threads. digest is set only on success.
bool sha256_of(int fd, std::string& digest)
{
    std::unique_ptr<EVP_MD_CTX, md_ctx_free> ctx(EVP_MD_CTX_new());
    bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
    static thread_local uint8_t buf[65536];
    while (ok) {
        const ssize_t n = os::read(fd, buf, sizeof buf);
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        ok = EVP_DigestUpdate(ctx.get(), buf, static_cast<std::size_t>(n)) == 1;
    }
    uint8_t md[EVP_MAX_MD_SIZE];
    unsigned md_len = 0;
    if (!ok || EVP_DigestFinal_ex(ctx.get(), md, &md_len) != 1)
        return false;
    digest = hex(md, md_len);
    return true;
}

bool is_link(const std::string& path)
{
    char c;
    return os::readlink(path.c_str(), &c, 1) >= 0;
}

// One listed file against its entry, size, mode and digest all taken from
// the one descriptor that a link cannot stand behind.
bool file_matches(const std::string& path, const entry& e, std::string& why)
{
    file_io::read_result r = file_io::read_result::ok;
    const int fd = file_io::open_regular(path.c_str(), file_io::any_size, r, file_io::links::refuse);
    if (fd < 0) {
        if (r == file_io::read_result::missing)
            why = "missing file: " + e.name;
        else if (is_link(path))
            why = "a link: " + e.name;
        else
            why = "not a plain file: " + e.name;
        return false;
    }
    // The cheap comparisons come first: the whole file is read for its digest only when size and
    // mode already agree.
    struct stat st {};
    bool ok = false;
    std::string digest;
    if (os::fstat(fd, &st) != 0)
        why = "unreadable: " + e.name;
    else if (static_cast<uint64_t>(st.st_size) != e.size)
        why = "wrong size: " + e.name;
    else if ((st.st_mode & 0777u) != e.mode)
        why = "wrong mode: " + e.name;
    else if (!sha256_of(fd, digest) || digest != e.sha256)
        why = "wrong digest: " + e.name;
    else
        ok = true;
    os::close(fd);
    return ok;
}

// Takes Ed25519 keys only; a PEM key of another type is refused before it is used. Ed25519 does
// its own hashing, so no digest is named at the init and the message goes in with one call.
// OpenSSL reports a mismatch as 0 and some errors as negative values, hence the comparison with 1.
// The BIO reads key_pem in place without copying it.
bool signature_valid(const std::string& key_pem, const std::string& message, const std::string& signature)
{
    std::unique_ptr<BIO, bio_free> bio(BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size())));
    if (!bio)
        return false;
    std::unique_ptr<EVP_PKEY, pkey_free> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        return false;
    std::unique_ptr<EVP_MD_CTX, md_ctx_free> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// Demands "0x" and exactly eight lowercase hex digits, so the value always fits 32 bits and each
// number has one spelling. out is left alone on failure.
bool parse_hex_word(const std::string& s, uint32_t& out)
{
    if (s.size() != 10 || s[0] != '0' || s[1] != 'x')
        return false;
    uint32_t v = 0;
    for (std::size_t i = 2; i < s.size(); ++i) {
        const char c = s[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return false;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    out = v;
    return true;
}

// "file <sha> <mode> <size> <name>"
bool parse_file_line(const std::string& line, entry& e)
{
    if (line.compare(0, 5, "file ") != 0)
        return false;
    std::size_t p = 5;
    // Fixed columns: the digest fills 5 to 68 with a blank at 69, the mode fills 70 to 72 with a
    // blank at 73, and the size starts at 74. Each length check comes before the index it
    // protects.
    if (line.size() < p + 65 || line[p + 64] != ' ')
        return false;
    e.sha256 = line.substr(p, 64);
    for (char c : e.sha256)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    p += 65;
    if (line.size() < p + 4 || line[p + 3] != ' ')
        return false;
    e.mode = 0;
    for (int i = 0; i < 3; ++i) {
        const char c = line[p + static_cast<std::size_t>(i)];
        if (c < '0' || c > '7')
            return false;
        // For "644" this gives 6, then 52, then 420, which is octal 0644.
        e.mode = e.mode * 8 + static_cast<unsigned>(c - '0');
    }
    p += 4;
    const std::size_t blank = line.find(' ', p);
    // At most 19 digits, because the largest such number, 9999999999999999999, still fits 64 bits;
    // a twentieth digit could overflow.
    if (blank == std::string::npos || blank == p || blank - p > 19)
        return false;
    e.size = 0;
    for (std::size_t i = p; i < blank; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return false;
        e.size = e.size * 10 + static_cast<uint64_t>(line[i] - '0');
    }
    // The name is the rest of the line, so it may contain blanks. The manifest and its signature
    // cannot be listed, since a manifest cannot carry its own digest or that of a signature made
    // over it.
    e.name = line.substr(blank + 1);
    return plain_file_name(e.name) && e.name != manifest_name && e.name != signature_name;
}

}  // namespace

// Keeps dir + "/" + name directly inside dir. A NUL is refused because c_str() would end there and
// open a shorter name than the one compared.
bool plain_file_name(const std::string& name)
{
    if (name.empty() || name.size() > 255 || name == "." || name == "..")
        return false;
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

std::string version_dir_name(uint32_t v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "v%u.%u.%u.%u", static_cast<unsigned>(v >> 24),
                  static_cast<unsigned>((v >> 16) & 255u), static_cast<unsigned>((v & 255u) / 10),
                  static_cast<unsigned>((v & 255u) % 10));
    return buf;
}

std::string hex(const uint8_t* bytes, std::size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

std::string sha256_hex(const std::string& bytes)
{
    uint8_t md[EVP_MAX_MD_SIZE];
    unsigned md_len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), md, &md_len, EVP_sha256(), nullptr) != 1)
        return {};
    return hex(md, md_len);
}

// Sorting makes the text, and so the signature, independent of the order in which entries were
// collected; entries is a copy, so the caller's vector keeps its order. Names and digests are
// written unchecked, so a bad one shows up first in parse.
std::string format(uint32_t version, std::vector<entry> entries)
{
    std::sort(entries.begin(), entries.end(), [](const entry& a, const entry& b) { return a.name < b.name; });
    std::string s = header_line;
    char line[64];
    std::snprintf(line, sizeof line, "\nversion 0x%08x\n", static_cast<unsigned>(version));
    s += line;
    for (const entry& e : entries) {
        std::snprintf(line, sizeof line, " %03o %llu ", e.mode & 0777u, static_cast<unsigned long long>(e.size));
        s += "file " + e.sha256 + line + e.name + "\n";
    }
    return s;
}

// Use the results only when this returns true: a fault in a later line leaves version and the
// entries before it filled in. A header and a version line without files are accepted.
bool parse(const std::string& text, uint32_t& version, std::vector<entry>& entries)
{
    entries.clear();
    if (text.empty() || text.back() != '\n')
        return false;
    std::size_t pos = 0;
    int line_no = 0;
    std::set<std::string> seen;
    while (pos < text.size()) {
        // Always finds a newline, because the text was checked to end in one and pos is still
        // inside it.
        const std::size_t end = text.find('\n', pos);
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line_no == 0) {
            if (line != header_line)
                return false;
        } else if (line_no == 1) {
            // substr(8) would throw on a shorter line, but then the comparison has already failed.
            if (line.compare(0, 8, "version ") != 0 || !parse_hex_word(line.substr(8), version))
                return false;
        } else {
            entry e;
            if (!parse_file_line(line, e) || !seen.insert(e.name).second)
                return false;
            entries.push_back(std::move(e));
        }
        ++line_no;
    }
    return line_no >= 2;
}

bool sign(const std::string& private_key_pem, const std::string& message, std::string& signature)
{
    std::unique_ptr<BIO, bio_free> bio(
        BIO_new_mem_buf(private_key_pem.data(), static_cast<int>(private_key_pem.size())));
    if (!bio)
        return false;
    std::unique_ptr<EVP_PKEY, pkey_free> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    std::unique_ptr<EVP_MD_CTX, md_ctx_free> ctx(EVP_MD_CTX_new());
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519 || !ctx ||
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    unsigned char sig[signature_size];
    // Goes in as the room in sig and comes back as the length written.
    std::size_t len = sizeof sig;
    if (EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(message.data()), message.size()) !=
            1 ||
        len != signature_size)
        return false;
    signature.assign(reinterpret_cast<const char*>(sig), len);
    return true;
}

bool verify_directory(const std::string& dir, uint32_t version, const std::string& key_path, std::string& why)
{
    std::string key, text, signature;
    // why is set before each read because read_small_file only adds to it. The key may be reached
    // through a link, whereas manifest and signature must be files of the directory itself.
    why = "no public key";
    if (!read_small_file(key_path, 16384, key, file_io::links::follow, why))
        return false;
    why = "no manifest";
    if (!read_small_file(dir + "/" + manifest_name, max_manifest_size, text, file_io::links::refuse, why))
        return false;
    why = "no signature";
    if (!read_small_file(dir + "/" + signature_name, signature_size, signature, file_io::links::refuse, why) ||
        signature.size() != signature_size)
        return false;
    why.clear();
    // Checked over the bytes as read and before parse, so no field of an unsigned manifest is
    // acted on.
    if (!signature_valid(key, text, signature)) {
        why = "bad signature";
        return false;
    }
    uint32_t listed_version = 0;
    std::vector<entry> entries;
    if (!parse(text, listed_version, entries)) {
        why = "malformed manifest";
        return false;
    }
    // A valid signature alone does not say which version was asked for; without this, another
    // signed version could go in under this name.
    if (listed_version != version) {
        why = "manifest of another version";
        return false;
    }

    std::vector<std::string> names;
    if (!os::list_dir(dir.c_str(), names)) {
        why = "directory unreadable";
        return false;
    }
    std::set<std::string> listed;
    for (const entry& e : entries)
        listed.insert(e.name);
    // Nothing but the manifest, its signature and the listed files, each a
    // plain file of its own.
    for (const std::string& n : names) {
        // Relies on list_dir leaving out "." and "..", which would be refused here as bad names.
        if (!plain_file_name(n)) {
            why = "bad name";
            return false;
        }
        const std::string path = dir + "/" + n;
        if (is_link(path)) {
            why = "a link: " + n;
            return false;
        }
        struct stat st {};
        if (os::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            why = "not a plain file: " + n;
            return false;
        }
        if (n != manifest_name && n != signature_name && listed.count(n) == 0) {
            why = "unlisted file: " + n;
            return false;
        }
    }
    // The loop above found no unlisted names; this one finds listed files that are missing or
    // differ, and stops at the first.
    for (const entry& e : entries)
        if (!file_matches(dir + "/" + e.name, e, why))
            return false;
    return true;
}

}  // namespace software_manifest
