// Software files and their signed installation.
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <functional>

#include "command_fixture.h"
#include "remote/software_manifest.h"

namespace {

struct key_pair {
    std::string private_pem, public_pem;
};

key_pair make_key()
{
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    key_pair k;
    for (int pub = 0; pub < 2; ++pub) {
        BIO* bio = BIO_new(BIO_s_mem());
        if (pub != 0)
            PEM_write_bio_PUBKEY(bio, key);
        else
            PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        (pub != 0 ? k.public_pem : k.private_pem).assign(data, static_cast<std::size_t>(n));
        BIO_free(bio);
    }
    EVP_PKEY_free(key);
    return k;
}

constexpr uint32_t v1_0_0_0 = 1u << 24;
constexpr uint32_t v1_2_3_4 = (1u << 24) + (2u << 16) + 34;

struct file {
    std::string name, content;
    bool executable;
};

class software : public command_fixture {
protected:
    void SetUp() override
    {
        command_fixture::SetUp();
        fs::create_directories(host("/home/tarvos2/config"));
        write_host(command_proc::software_key_path, key_.public_pem);
    }

    uint32_t open_file(command_link& link, uint32_t version, const std::string& name, bool executable)
    {
        request r(VX_COMMAND_OPEN_SOFTWARE_FILE);
        r.word(version).word(executable ? 1 : 0).data(name + std::string(1, '\0'));
        return send(link, r).status();
    }

    // Sends one file as a panel does: open, blocks, close.
    bool store(command_link& link, uint32_t version, const file& f)
    {
        if (open_file(link, version, f.name, f.executable) != reply_ok)
            return false;
        for (std::size_t at = 0; at < f.content.size(); at += 4000) {
            const std::string piece = f.content.substr(at, 4000);
            if (send(link, request(VX_COMMAND_WRITE_DATA_BLOCK).word(static_cast<uint32_t>(piece.size())).word(0).data(piece))
                    .status() != reply_ok)
                return false;
        }
        return send(link, request(VX_COMMAND_CLOSE_DATA_FILE)).status() == reply_ok;
    }

    // A version as the signing tool makes it: the files, their manifest and
    // its signature, all sent over the link.
    void send_version(uint32_t version, const std::vector<file>& files, const key_pair& signer)
    {
        std::vector<software_manifest::entry> entries;
        for (const file& f : files) {
            ASSERT_TRUE(store(link_, version, f)) << f.name;
            entries.push_back({f.name, f.content.size(),
                               f.executable ? software_manifest::executable_mode : software_manifest::plain_mode,
                               software_manifest::sha256_hex(f.content)});
        }
        const std::string manifest = software_manifest::format(version, entries);
        std::string signature;
        ASSERT_TRUE(software_manifest::sign(signer.private_pem, manifest, signature));
        ASSERT_TRUE(store(link_, version, {software_manifest::manifest_name, manifest, false}));
        ASSERT_TRUE(store(link_, version, {software_manifest::signature_name, signature, false}));
    }

    uint32_t install(uint32_t version) { return send(request(VX_COMMAND_INSTALL_SOFTWARE).word(version)).status(); }

    std::string current()
    {
        std::error_code ec;
        return fs::read_symlink(host("/home/tarvos2/software/current"), ec).string();
    }

    const std::vector<file> files_ = {
        {"vxproc", std::string(9000, 'x') + "end", true},
        {"language.txt", "texts", false},
    };
    key_pair key_ = make_key();
};

TEST_F(software, a_signed_version_installs)
{
    send_version(v1_2_3_4, files_, key_);
    EXPECT_EQ(read_host("/home/tarvos2/software/v1.2.3.4/vxproc"), files_[0].content);
    struct stat st {};
    ASSERT_EQ(::stat(host("/home/tarvos2/software/v1.2.3.4/vxproc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat(host("/home/tarvos2/software/v1.2.3.4/language.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    vxproc_message_handler::initialise();
    EXPECT_EQ(install(v1_2_3_4), reply_ok);
    EXPECT_EQ(current(), host("/home/tarvos2/software/v1.2.3.4").string());
    EXPECT_TRUE(drop_message_if(msg_user_files_changed));
}

TEST_F(software, current_keeps_its_target_on_every_failed_check)
{
    send_version(v1_0_0_0, files_, key_);
    ASSERT_EQ(install(v1_0_0_0), reply_ok);
    const std::string old = current();
    const std::string dir = "/home/tarvos2/software/v1.2.3.4";
    const key_pair stranger = make_key();

    const struct {
        const char* what;
        std::function<void()> spoil;
        const key_pair* signer;
    } cases[] = {
        {"tampered byte", [&] {
             std::string s = read_host(dir + "/vxproc");
             s[100] ^= 1;
             write_host(dir + "/vxproc", s);
         }, &key_},
        {"missing file", [&] { fs::remove(host(dir + "/language.txt")); }, &key_},
        {"extra file", [&] { write_host(dir + "/extra", "x"); }, &key_},
        {"bad signature", [] {}, &stranger},
        {"changed mode", [&] { fs::permissions(host(dir + "/language.txt"), fs::perms::owner_exec, fs::perm_options::add); }, &key_},
        {"no signature", [&] { fs::remove(host(dir + "/manifest.sig")); }, &key_},
        {"no public key", [&] { fs::remove(host(command_proc::software_key_path)); }, &key_},
    };
    for (const auto& c : cases) {
        fs::remove_all(host(dir));
        write_host(command_proc::software_key_path, key_.public_pem);
        send_version(v1_2_3_4, files_, *c.signer);
        c.spoil();
        EXPECT_EQ(install(v1_2_3_4), reply_failed) << c.what;
        EXPECT_EQ(current(), old) << c.what;
    }
    // A manifest signed for another version does not install this one.
    fs::remove_all(host(dir));
    write_host(command_proc::software_key_path, key_.public_pem);
    send_version(v1_2_3_4, files_, key_);
    fs::copy_file(host("/home/tarvos2/software/v1.0.0.0/manifest"), host(dir + "/manifest"),
                  fs::copy_options::overwrite_existing);
    fs::copy_file(host("/home/tarvos2/software/v1.0.0.0/manifest.sig"), host(dir + "/manifest.sig"),
                  fs::copy_options::overwrite_existing);
    EXPECT_EQ(install(v1_2_3_4), reply_failed);
    EXPECT_EQ(current(), old);
    EXPECT_EQ(install(0x05000000), reply_failed) << "no such directory";
    EXPECT_EQ(install(command_proc::no_install_version), reply_failed);
}

TEST_F(software, names_must_be_plain_file_names)
{
    const struct {
        std::string name;
        bool ok;
    } cases[] = {
        {"app", true},
        {std::string(255, 'a'), true},
        {std::string(256, 'a'), false},
        {"", false},
        {".", false},
        {"..", false},
        {"../evil", false},
        {"a/b", false},
        {"/etc/passwd", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(open_file(link_, v1_2_3_4, c.name, false), c.ok ? reply_ok : reply_failed) << c.name;
        send(request(VX_COMMAND_CLOSE_DATA_FILE));
    }
    EXPECT_FALSE(fs::exists(host("/home/tarvos2/evil")));
    // A name without its NUL inside the request.
    request r(VX_COMMAND_OPEN_SOFTWARE_FILE);
    r.word(v1_2_3_4).word(0).data("unterminated");
    EXPECT_EQ(send(r).status(), reply_failed);
}

TEST_F(software, the_software_root_is_closed_to_panels_and_current_to_everyone)
{
    EXPECT_EQ(open_file(link_, command_proc::no_install_version, "tool", false), reply_failed);
    command_link local(false);
    EXPECT_EQ(open_file(local, command_proc::no_install_version, "tool", false), reply_ok);
    EXPECT_EQ(send(local, request(VX_COMMAND_CLOSE_DATA_FILE)).status(), reply_ok);
    EXPECT_TRUE(fs::exists(host("/home/tarvos2/software/tool")));
    for (const char* name : {"current", "v1.2.3.4", ".current.new"})
        EXPECT_EQ(open_file(local, command_proc::no_install_version, name, false), reply_failed) << name;
}

TEST_F(software, the_usb_upgrade_path_through_a_client)
{
    command_proc_client client;
    std::vector<software_manifest::entry> entries;
    for (const file& f : files_) {
        client.begin_request(VX_COMMAND_OPEN_SOFTWARE_FILE);
        client.add_word(v1_2_3_4);
        client.add_word(f.executable ? 1 : 0);
        client.add_bytes(f.name.c_str(), f.name.size() + 1);
        ASSERT_TRUE(client.execute());
        for (std::size_t at = 0; at < f.content.size(); at += 4000) {
            const std::string piece = f.content.substr(at, 4000);
            client.begin_request(VX_COMMAND_WRITE_DATA_BLOCK);
            client.add_word(static_cast<uint32_t>(piece.size()));
            client.add_word(static_cast<uint32_t>(piece.size()));
            client.add_bytes(piece.data(), piece.size());
            ASSERT_TRUE(client.execute());
        }
        client.begin_request(VX_COMMAND_CLOSE_DATA_FILE);
        ASSERT_TRUE(client.execute());
        client.finish();
    }
    EXPECT_EQ(read_host("/home/tarvos2/software/v1.2.3.4/vxproc"), files_[0].content);
    // Unsigned: the client's install fails like a panel's.
    client.begin_request(VX_COMMAND_INSTALL_SOFTWARE);
    client.add_word(v1_2_3_4);
    EXPECT_FALSE(client.execute());
    EXPECT_EQ(client.reply_length(), 8u);
}

TEST(software_manifest_text, parse_takes_only_the_exact_form)
{
    const std::string sha(64, 'a');
    const std::string good = "vxproc software manifest 1\nversion 0x01020022\nfile " + sha + " 755 12 a b\n";
    uint32_t version = 0;
    std::vector<software_manifest::entry> entries;
    ASSERT_TRUE(software_manifest::parse(good, version, entries));
    EXPECT_EQ(version, v1_2_3_4);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "a b");
    EXPECT_EQ(entries[0].mode, 0755u);
    EXPECT_EQ(entries[0].size, 12u);
    const std::string bad[] = {
        "",
        "vxproc software manifest 1\nversion 0x01020022",
        "vxproc software manifest 2\nversion 0x01020022\n",
        "vxproc software manifest 1\nversion 1020022\n",
        "vxproc software manifest 1\nversion 0x01020022\nfile " + sha + " 755 12 a/b\n",
        "vxproc software manifest 1\nversion 0x01020022\nfile " + sha + " 855 12 a\n",
        "vxproc software manifest 1\nversion 0x01020022\nfile " + sha.substr(1) + "A 755 12 a\n",
        "vxproc software manifest 1\nversion 0x01020022\nfile " + sha + " 755 12 manifest.sig\n",
        "vxproc software manifest 1\nversion 0x01020022\nfile " + sha + " 755 1 a\nfile " + sha + " 644 2 a\n",
    };
    for (const std::string& t : bad)
        EXPECT_FALSE(software_manifest::parse(t, version, entries)) << t;
    EXPECT_EQ(software_manifest::version_dir_name(v1_2_3_4), "v1.2.3.4");
}

}  // namespace
