// Software files and their signed installation.
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <functional>
#include <map>

#include "command_fixture.h"
#include "remote/software_install.h"
#include "remote/software_manifest.h"
#include "unit/guarded_pipe.h"

namespace {

// An Ed25519 key as PEM text, the form in which the tests write the public half to the key path
// and pass the private half to the signing call.
struct key_pair {
    std::string private_pem, public_pem;
};

// Runs the same export twice over a memory BIO, first for the private half and then for the public
// one. The private PEM is written with no cipher and no passphrase.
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
        // The pointer leads into the BIO's own buffer, which has no terminating NUL, so the text
        // is copied by length and before BIO_free releases it.
        const long n = BIO_get_mem_data(bio, &data);
        (pub != 0 ? k.public_pem : k.private_pem).assign(data, static_cast<std::size_t>(n));
        BIO_free(bio);
    }
    EVP_PKEY_free(key);
    return k;
}

constexpr uint32_t v1_0_0_0 = 1u << 24;
// Major and minor have a byte each, while the last two parts share the low half as 34 for "3.4".
// The sum is 0x01020022, the number the manifest text at the end of these tests carries.
constexpr uint32_t v1_2_3_4 = (1u << 24) + (2u << 16) + 34;

struct file {
    std::string name, content;
    bool executable;
};

// Fixture for the transfer and install tests. Helpers that take a link let a test play several
// senders at once; those without one use the fixture's own link_.
class Software : public command_fixture {
protected:
    void SetUp() override
    {
        command_fixture::SetUp();
        fs::create_directories(host("/home/tarvos2/config"));
        // key_ is a member initialiser, so it exists before SetUp runs. From here on the unit
        // accepts what key_ signed, until a test takes this file away.
        write_host(command_proc::software_key_path, key_.public_pem);
    }

    uint32_t open_file(command_link& link, uint32_t version, const std::string& name, bool executable)
    {
        // The name goes out with its NUL as part of the data, so "app" is sent as four bytes. An
        // unterminated name is refused, as NamesMustBePlainFileNames shows.
        request r(VX_COMMAND_OPEN_SOFTWARE_FILE);
        r.word(version).word(executable ? 1 : 0).data(name + std::string(1, '\0'));
        return send(link, r).status();
    }

    // Sends one file as a panel does: open, blocks, close.
    bool store(command_link& link, uint32_t version, const file& f)
    {
        if (open_file(link, version, f.name, f.executable) != reply_ok)
            return false;
        // Content goes in blocks of at most 4000 bytes: the 9003-byte vxproc is sent as 4000, 4000
        // and 1003. An empty file sends no block at all, just open and close.
        for (std::size_t at = 0; at < f.content.size(); at += 4000) {
            const std::string piece = f.content.substr(at, 4000);
            if (send(link,
                     request(VX_COMMAND_WRITE_DATA_BLOCK).word(static_cast<uint32_t>(piece.size())).word(0).data(piece))
                    .status() != reply_ok)
                return false;
        }
        return send(link, request(VX_COMMAND_CLOSE_DATA_FILE)).status() == reply_ok;
    }

    // The manifest and signature of a version's files as the signing tool
    // makes them.
    static std::vector<file> signed_files(uint32_t version, const std::vector<file>& files, const key_pair& signer)
    {
        // The manifest lists just the payload files, each with size, mode and hash. It can't list
        // itself or its signature, and the parser refuses a manifest that names manifest.sig.
        std::vector<software_manifest::entry> entries;
        for (const file& f : files)
            entries.push_back({f.name, f.content.size(),
                               f.executable ? software_manifest::executable_mode : software_manifest::plain_mode,
                               software_manifest::sha256_hex(f.content)});
        const std::string manifest = software_manifest::format(version, entries);
        std::string signature;
        EXPECT_TRUE(software_manifest::sign(signer.private_pem, manifest, signature));
        std::vector<file> all = files;
        // Manifest and signature are always the last two elements, in this order. The test of
        // refused trees relies on that when it swaps them by position.
        all.push_back({software_manifest::manifest_name, manifest, false});
        all.push_back({software_manifest::signature_name, signature, false});
        return all;
    }

    // Returns void because ASSERT_TRUE needs it. A failed store ends this helper and marks the
    // test failed, but the calling test goes on with its next line.
    void send_files(command_link& link, uint32_t version, const std::vector<file>& files)
    {
        for (const file& f : files)
            ASSERT_TRUE(store(link, version, f)) << f.name;
    }

    // A version as the signing tool makes it: the files, their manifest and
    // its signature, all sent over the link.
    void send_version(uint32_t version, const std::vector<file>& files, const key_pair& signer)
    {
        send_files(link_, version, signed_files(version, files, signer));
    }

    uint32_t install(uint32_t version) { return install(link_, version); }
    uint32_t install(command_link& link, uint32_t version)
    {
        // Installs what was staged over this same link. Files sent over one link aren't a basis
        // for an install asked for on another, so tests pass the link they sent with.
        return send(link, request(VX_COMMAND_INSTALL_SOFTWARE).word(version)).status();
    }

    std::string current()
    {
        // The host's link is relative to its folder.
        std::error_code ec;
        const fs::path link = host("/home/tarvos2/software/current");
        const fs::path target = fs::read_symlink(link, ec);
        return ec ? std::string() : (link.parent_path() / target).lexically_normal().string();
    }

    // Every entry under the software root with its bytes ("->" and the
    // target for a link).
    std::map<std::string, std::string> software_tree()
    {
        // A snapshot that tests compare before and after an action, so an added, lost or altered
        // entry shows up. Permissions aren't part of it. The root must exist, since the iterator
        // throws on a missing directory.
        std::map<std::string, std::string> out;
        const fs::path root = host("/home/tarvos2/software");
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
            const std::string rel = it->path().lexically_relative(root).string();
            // Links are tested first because is_regular_file follows them. The iterator doesn't
            // descend through directory links, so "current" counts as one entry and the version
            // behind it isn't listed twice.
            if (it->is_symlink())
                out[rel] = "-> " + fs::read_symlink(it->path()).string();
            else if (it->is_regular_file())
                out[rel] = read_host("/home/tarvos2/software/" + rel);
            else
                out[rel] = "dir";
        }
        return out;
    }

    // vxproc is longer than two blocks and ends in a different text, so a lost or misplaced last
    // block changes its content. One file is executable and one plain, to cover both modes.
    const std::vector<file> files_ = {
        {"vxproc", std::string(9000, 'x') + "end", true},
        {"language.txt", "texts", false},
    };
    key_pair key_ = make_key();
};

TEST_F(Software, ASignedVersionInstalls)
{
    send_version(v1_2_3_4, files_, key_);
    EXPECT_FALSE(fs::exists(host("/home/tarvos2/software/v1.2.3.4"))) << "files are staged until the install";

    vxproc_message_handler::initialise();
    EXPECT_EQ(install(v1_2_3_4), reply_ok);
    EXPECT_EQ(current(), host("/home/tarvos2/software/v1.2.3.4").string());
    // A successful install also has to announce the change by this message.
    EXPECT_TRUE(drop_message_if(msg_user_files_changed));
    EXPECT_EQ(read_host("/home/tarvos2/software/v1.2.3.4/vxproc"), files_[0].content);
    struct stat st {};
    ASSERT_EQ(::stat(host("/home/tarvos2/software/v1.2.3.4/vxproc").c_str(), &st), 0);
    // The mask keeps just the permission bits. They must follow the executable flag sent with each
    // open: 0755 for vxproc, 0644 for language.txt.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat(host("/home/tarvos2/software/v1.2.3.4/language.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    const std::map<std::string, std::string> tree = software_tree();
    EXPECT_EQ(tree.size(), 6u) << "current, the directory, its four files and nothing staged";
}

TEST_F(Software, RefusedTreesChangeNothingAndAreRemoved)
{
    send_version(v1_0_0_0, files_, key_);
    ASSERT_EQ(install(v1_0_0_0), reply_ok);
    // v1.2.3.4 installed too, "current" back on v1.0.0.0.
    send_version(v1_2_3_4, files_, key_);
    ASSERT_EQ(install(v1_2_3_4), reply_ok);
    send_version(v1_0_0_0, files_, key_);
    ASSERT_EQ(install(v1_0_0_0), reply_ok);
    const std::map<std::string, std::string> before = software_tree();
    const key_pair stranger = make_key();
    // A complete set that would install. Each case below departs from it in one respect, so a
    // refusal can be traced to that one check.
    const std::vector<file> good = signed_files(v1_2_3_4, files_, key_);
    auto without = [&](const std::string& name) {
        std::vector<file> out;
        for (const file& f : good)
            if (f.name != name)
                out.push_back(f);
        return out;
    };
    // Alters files after signing, so the manifest and signature still describe the originals.
    auto changed = [&](const std::string& name, const std::function<void(file&)>& change) {
        std::vector<file> out = good;
        for (file& f : out)
            if (f.name == name)
                change(f);
        return out;
    };
    // Correctly signed with the accepted key and listing the same files, so the version line is
    // all that is wrong when its manifest is used for v1.2.3.4.
    const std::vector<file> other_version = signed_files(v1_0_0_0, files_, key_);

    // The flipped bit turns an 'x' into 'y' and leaves the size at 9003, so it takes the hash to
    // notice. The halved file is 4501 bytes long. The mode case leaves the content alone and sends
    // language.txt as executable against a listed 0644.
    const struct {
        const char* what;
        std::vector<file> sent;
    } cases[] = {
        {"one bit flipped", changed("vxproc", [](file& f) { f.content[100] ^= 1; })},
        {"cut in half", changed("vxproc", [](file& f) { f.content.resize(f.content.size() / 2); })},
        {"a listed file missing", without("language.txt")},
        {"an unlisted extra file",
         [&] {
             auto v = good;
             v.push_back({"extra", "x", false});
             return v;
         }()},
        {"signed by another key", signed_files(v1_2_3_4, files_, stranger)},
        {"another mode", changed("language.txt", [](file& f) { f.executable = true; })},
        {"no signature", without(software_manifest::signature_name)},
        {"no manifest", without(software_manifest::manifest_name)},
        {"the signed manifest of another version",
         [&] {
             // Removing the manifest leaves the signature last, so pop_back drops it. The last two
             // files of the other version, its manifest and matching signature, then take their
             // place.
             auto v = without(software_manifest::manifest_name);
             v.pop_back();
             v.insert(v.end(), other_version.end() - 2, other_version.end());
             return v;
         }()},
        {"nothing sent", {}},
    };
    for (const auto& c : cases) {
        // All cases share one link, so each depends on the refusal before it having cleared the
        // staged files. Otherwise an earlier case's leftovers would mix with this one's.
        send_files(link_, v1_2_3_4, c.sent);
        EXPECT_EQ(install(v1_2_3_4), reply_failed) << c.what;
        EXPECT_EQ(software_tree(), before) << c.what << ": every file as it was, no staging left";
    }
    fs::remove(host(command_proc::software_key_path));
    // The complete set is sent this time, which leaves the absent key as the reason for the
    // refusal.
    send_files(link_, v1_2_3_4, good);
    EXPECT_EQ(install(v1_2_3_4), reply_failed) << "no public key";
    EXPECT_EQ(software_tree(), before);
    // This value stands for no version when a file is opened, so it can't be installed either.
    EXPECT_EQ(install(command_proc::no_install_version), reply_failed);
}

// What a cut left in the software root goes at start-up, by the names the
// unit gives it; a signed version keeps every file, whatever its name.
TEST_F(Software, StartUpRemovesOnlyWhatTheUnitLeft)
{
    std::vector<file> with_odd_names = files_;
    // Names that look like the unit's temporary ones, and some that match them exactly, such as
    // ".upload1.2" and ".staging4.5". They are signed content inside a version directory, where
    // the clean-up must not reach.
    for (const char* name :
         {".upload_policy", ".writeable.conf", ".upload1.2", ".write3", ".current.new", ".staging4.5", "version.tmp"})
        with_odd_names.push_back({name, std::string("kept ") + name, false});
    send_version(v1_2_3_4, with_odd_names, key_);
    ASSERT_EQ(install(v1_2_3_4), reply_ok);
    const fs::path root = host("/home/tarvos2/software");
    // Not the unit's names: kept.
    write_host("/home/tarvos2/software/.upload_policy", "not ours");
    fs::create_directories(root / ".staging_notes");
    // Taken after the lookalikes and before the real leftovers are planted, so the clean-up has to
    // bring the tree back to exactly this state.
    const std::map<std::string, std::string> kept = software_tree();
    // The unit's: an upload to the root, a staging directory and the new link
    // of a switch, each cut off.
    write_host("/home/tarvos2/software/.upload2.17", "half");
    fs::create_directories(root / ".staging3.8");
    write_host("/home/tarvos2/software/.staging3.8/vxproc", "half");
    fs::create_symlink(root / "v1.2.3.4", root / ".current.new");

    testing::internal::CaptureStdout();
    software_install::remove_leftovers();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(software_tree(), kept) << out;
    EXPECT_NE(out.find("Removed unfinished link /home/tarvos2/software/.current.new"), std::string::npos) << out;
    std::string why;
    // Checks the version against its own manifest and key, so losing one of the oddly named files
    // would fail here as well as in the tree comparison.
    EXPECT_TRUE(software_manifest::verify_directory("/home/tarvos2/software/v1.2.3.4", v1_2_3_4,
                                                    command_proc::software_key_path, why))
        << why;
}

TEST_F(Software, NamesOfTheUnitsOwnLeftovers)
{
    // A match needs the prefix at the very start, then digits, one dot and digits up to the end.
    // ".upload1.2" fits; ".upload1." lacks the second number, ".upload1.2.3" goes on after it, and
    // "x.upload1.2" starts too early.
    const struct {
        const char* name;
        bool ours;
    } cases[] = {
        {".upload1.2", true},   {".upload12.345", true}, {".upload_policy", false},
        {".upload", false},     {".upload1.", false},    {".upload.2", false},
        {".upload1.2x", false}, {".upload1.2.3", false}, {"x.upload1.2", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(software_install::unit_temp_name(c.name, software_install::upload_prefix), c.ours) << c.name;
}

// The key is read without waiting on what its name stands for.
TEST_F(Software, AKeyThatIsNoFileRefusesTheInstallAtOnce)
{
    send_version(v1_2_3_4, files_, key_);
    // The regular key has to go first so that the pipe can take its name. Opening a pipe for
    // reading normally blocks until a writer comes, which would hang the install.
    fs::remove(host(command_proc::software_key_path));
    unit_test::guarded_pipe pipe(host(command_proc::software_key_path));
    ASSERT_TRUE(pipe.made());
    testing::internal::CaptureStdout();
    EXPECT_EQ(install(v1_2_3_4), reply_failed);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(pipe.released()) << "the install waited on the key";
    EXPECT_NE(
        out.find("refused, no public key (" + std::string(command_proc::software_key_path) + ": not a regular file)"),
        std::string::npos)
        << out;
    EXPECT_FALSE(fs::exists(host("/home/tarvos2/software/v1.2.3.4")));
}

TEST_F(Software, ATransferNeverTouchesAnInstalledVersion)
{
    send_version(v1_2_3_4, files_, key_);
    ASSERT_EQ(install(v1_2_3_4), reply_ok);
    const std::map<std::string, std::string> before = software_tree();
    // A second link sends other bytes and an extra file for the same version.
    command_link other(true);
    ASSERT_TRUE(store(other, v1_2_3_4, {"vxproc", "other program", true}));
    ASSERT_TRUE(store(other, v1_2_3_4, {"extra", "x", false}));
    std::map<std::string, std::string> now = software_tree();
    // Looks just at the entries that were there before, since the files staged by the second link
    // may add their own until the install is refused.
    for (const auto& [name, content] : before)
        EXPECT_EQ(now[name], content) << name;
    EXPECT_EQ(install(other, v1_2_3_4), reply_failed) << "no signed manifest came with them";
    EXPECT_EQ(software_tree(), before);

    // A link that goes away leaves nothing staged.
    {
        // The inner scope ends the link with one file complete and another still open. Both must
        // be gone once its destructor has run.
        command_link gone(true);
        ASSERT_TRUE(store(gone, v1_2_3_4, {"vxproc", "half", true}));
        EXPECT_EQ(open_file(gone, v1_2_3_4, "language.txt", false), reply_ok);
    }
    EXPECT_EQ(software_tree(), before);
}

TEST_F(Software, AReinstallReplacesTheVersionDirectoryWhole)
{
    // vxproc is in both sets with different content, while old.dat and new.dat are in one each.
    // That tells a replaced directory from a merged one, which would hold five files and make the
    // tree seven entries.
    const std::vector<file> first = {{"vxproc", "first", true}, {"old.dat", "gone later", false}};
    send_version(v1_2_3_4, first, key_);
    ASSERT_EQ(install(v1_2_3_4), reply_ok);
    const std::vector<file> second = {{"vxproc", "second", true}, {"new.dat", "new", false}};
    command_link other(true);
    send_files(other, v1_2_3_4, signed_files(v1_2_3_4, second, key_));
    ASSERT_EQ(install(other, v1_2_3_4), reply_ok);
    EXPECT_EQ(current(), host("/home/tarvos2/software/v1.2.3.4").string());
    std::map<std::string, std::string> tree = software_tree();
    EXPECT_EQ(tree["v1.2.3.4/vxproc"], "second");
    EXPECT_EQ(tree["v1.2.3.4/new.dat"], "new");
    EXPECT_EQ(tree.count("v1.2.3.4/old.dat"), 0u) << "never merged";
    EXPECT_EQ(tree.size(), 6u) << "current, the directory, its four files and nothing staged";
}

TEST_F(Software, StartUpRemovesWhatACutLeftStaged)
{
    // Leaves both kinds of remains: a file that was closed and one still open.
    ASSERT_TRUE(store(link_, v1_2_3_4, files_[0]));
    ASSERT_EQ(open_file(link_, v1_2_3_4, "language.txt", false), reply_ok);
    // A second processor comes up as after a power cut.
    command_proc again;
    // Initialising a processor has to clear the staging area itself, with no call to
    // remove_leftovers from the test. The software root stays, or listing it would throw.
    again.initialise(mv1_, mv2_, recorder_, state_->files.memory);
    EXPECT_TRUE(software_tree().empty());
}

TEST_F(Software, NamesMustBePlainFileNames)
{
    // The limit is 255 characters without the NUL. Empty names, the dot names and names with a
    // slash are refused, so a file can't land outside the folder meant for it.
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
        // Closes the file of an accepted name so that the next case starts with none open. The
        // status is ignored because a refused open leaves nothing to close.
        send(request(VX_COMMAND_CLOSE_DATA_FILE));
    }
    // Where "../evil" would end up if it were resolved against the software root.
    EXPECT_FALSE(fs::exists(host("/home/tarvos2/evil")));
    // A name without its NUL inside the request.
    request r(VX_COMMAND_OPEN_SOFTWARE_FILE);
    r.word(v1_2_3_4).word(0).data("unterminated");
    EXPECT_EQ(send(r).status(), reply_failed);
}

TEST_F(Software, TheSoftwareRootIsClosedToPanelsAndCurrentToEveryone)
{
    // With this value in place of a version, the open addresses the software root itself. The link
    // made with true is refused there, and the one made with false may write.
    EXPECT_EQ(open_file(link_, command_proc::no_install_version, "tool", false), reply_failed);
    command_link local(false);
    EXPECT_EQ(open_file(local, command_proc::no_install_version, "tool", false), reply_ok);
    EXPECT_EQ(send(local, request(VX_COMMAND_CLOSE_DATA_FILE)).status(), reply_ok);
    EXPECT_TRUE(fs::exists(host("/home/tarvos2/software/tool")));
    // Even the local link can't take names the unit manages itself: the link to the running
    // version, a version directory, and the temporary link used in a switch.
    for (const char* name : {"current", "v1.2.3.4", ".current.new"})
        EXPECT_EQ(open_file(local, command_proc::no_install_version, name, false), reply_failed) << name;
}

TEST_F(Software, TheUsbUpgradePathThroughAClient)
{
    // Takes the same steps as store and install, but through the client class: begin a request,
    // add its words and bytes in order, then execute.
    command_proc_client client;
    std::vector<software_manifest::entry> entries;
    for (const file& f : files_) {
        client.begin_request(VX_COMMAND_OPEN_SOFTWARE_FILE);
        client.add_word(v1_2_3_4);
        client.add_word(f.executable ? 1 : 0);
        // The added one takes in the NUL that c_str() guarantees, as the open request needs it.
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
    // Unsigned: the client's install fails like a panel's.
    client.begin_request(VX_COMMAND_INSTALL_SOFTWARE);
    client.add_word(v1_2_3_4);
    EXPECT_FALSE(client.execute());
    EXPECT_EQ(client.reply_length(), 8u);
    // The client can tell why an install was refused. No manifest was sent here, so that is the
    // reason given.
    EXPECT_EQ(client.install_refusal(), "no manifest");
    EXPECT_TRUE(software_tree().empty()) << "the refused tree is removed";
}

TEST(SoftwareManifestText, ParseTakesOnlyTheExactForm)
{
    const std::string sha(64, 'a');
    // The name is the last field and runs to the end of the line, so it may hold a space, as "a b"
    // does. The mode is read as octal: 755 becomes 0755.
    const std::string good = "vxproc software manifest 1\nversion 0x01020022\nfile " + sha + " 755 12 a b\n";
    uint32_t version = 0;
    std::vector<software_manifest::entry> entries;
    ASSERT_TRUE(software_manifest::parse(good, version, entries));
    EXPECT_EQ(version, v1_2_3_4);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "a b");
    EXPECT_EQ(entries[0].mode, 0755u);
    EXPECT_EQ(entries[0].size, 12u);
    // Each text breaks one rule: no content, no final newline, another format number, a version
    // without 0x, a slash in the name, a mode digit that isn't octal, an upper-case hash digit in
    // an otherwise full 64, the signature's own name, and the same name listed twice.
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
    // The low half, 34, is printed as two parts, 3 and 4.
    EXPECT_EQ(software_manifest::version_dir_name(v1_2_3_4), "v1.2.3.4");
}

}  // namespace
