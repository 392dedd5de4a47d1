// The USB software upgrade against the virtual board's stick and a command
// processor client.
#include <fcntl.h>
#include <sys/stat.h>

#include <functional>
#include <unistd.h>

#include "remote/software_manifest.h"
#include "usb_fixture.h"
#include "usb/file_list.h"
#include "usb/usb_upgrade.h"

namespace {

constexpr uint32_t v1_2_3_4 = 0x01020022u;
const std::string dir = "Quellaron/software/qx7400/";

// A key file that can't be opened gives an empty string and no error here, so a wrong
// VX_SOURCE_DIR first shows up where the key is used.
std::string test_key(bool pub)
{
    std::ifstream in(std::string(VX_SOURCE_DIR) +
                     (pub ? "/tools/keys/test_version_key.pub.pem" : "/tools/keys/test_version_key.pem"));
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct sw_file {
    std::string name, content;
    bool executable;
};

class UsbUpgradeTest : public usb_fixture {
protected:
    void SetUp() override
    {
        usb_fixture::SetUp();
        fs::create_directories(host("/home/tarvos2/config"));
        write_host(command_proc::software_key_path, test_key(true));
    }

    // A software tree as the stick maker writes it: the files, their signed
    // manifest and the list naming them all.
    void make_tree(uint32_t version, const std::vector<sw_file>& files)
    {
        // Two views of the same files are gathered in one pass: entries for the manifest, with
        // size, mode and digest, and listed for file_list.txt, with the name and the executable
        // flag.
        std::vector<software_manifest::entry> entries;
        std::vector<file_list::file_entry> listed;
        for (const sw_file& f : files) {
            write_stick(dir + f.name, f.content);
            entries.push_back({f.name, f.content.size(),
                               f.executable ? software_manifest::executable_mode : software_manifest::plain_mode,
                               software_manifest::sha256_hex(f.content)});
            listed.push_back({f.name, f.executable});
        }
        const std::string manifest = software_manifest::format(version, entries);
        std::string sig;
        // The signature covers the exact manifest text, so the same string must be written to the
        // stick unchanged. A failed ASSERT leaves make_tree only; the calling test goes on with an
        // incomplete tree.
        ASSERT_TRUE(software_manifest::sign(test_key(false), manifest, sig));
        write_stick(dir + "manifest", manifest);
        write_stick(dir + "manifest.sig", sig);
        // The manifest and its signature are named in the list but not in the manifest, which
        // can't hold its own digest. Three software files therefore make five listed ones.
        listed.push_back({"manifest", false});
        listed.push_back({"manifest.sig", false});
        write_stick(dir + "file_list.txt", file_list::make(version, 0, listed));
    }

public:
    // Writes a list by hand, two bytes per character with the zero byte second, so "v" becomes 76
    // 00; this holds for ASCII text only. It is public because the case lambdas reach the fixture
    // through a UsbUpgradeTest reference, and the test class derived from it may not use protected
    // members that way.
    void write_list(const std::string& text)
    {
        std::string bytes;
        for (char c : text) {
            bytes += c;
            bytes += '\0';
        }
        write_stick(dir + "file_list.txt", bytes);
    }

    // The one staging directory under the software root, or "".
    std::string staging()
    {
        std::string found;
        for (const auto& e : fs::directory_iterator(host("/home/tarvos2/software")))
            if (e.path().filename().string().rfind(".staging", 0) == 0) {
                EXPECT_TRUE(found.empty()) << "one staging directory";
                found = "/home/tarvos2/software/" + e.path().filename().string();
            }
        return found;
    }

    std::string current()
    {
        std::error_code ec;
        // A missing link is no exception here: the error code takes it and the result is an empty
        // name.
        return fs::read_symlink(host("/home/tarvos2/software/current"), ec).filename().string();
    }

    // The set holds a longer file, a short one and an empty one, and one of them is executable, so
    // length and mode handling are both exercised.
    const std::vector<sw_file> files_ = {
        {"vxproc", std::string(10000, 'x'), true},
        {"language.txt", "lang", false},
        {"empty.dat", "", false},
    };
    command_proc_client client_;
};

TEST_F(UsbUpgradeTest, ASignedTreeInstalls)
{
    make_tree(v1_2_3_4, files_);
    EXPECT_TRUE(mount_usb_software());
    // The probe has let go of the stick again, so the upgrade below has to mount it for itself.
    EXPECT_FALSE(vxsim::usb_mounted());
    const usb_upgrade_result r = upgrade_from_usb(client_);
    EXPECT_EQ(r.outcome, usb_upgrade_result::installed) << usb_upgrade_result_text(r);
    EXPECT_EQ(r.version, v1_2_3_4);
    // Three software files plus the manifest and its signature.
    EXPECT_EQ(r.files_sent, 5);
    EXPECT_EQ(current(), "v1.2.3.4");
    EXPECT_EQ(read_host("/home/tarvos2/software/v1.2.3.4/vxproc"), std::string(10000, 'x'));
    EXPECT_EQ(read_host("/home/tarvos2/software/v1.2.3.4/empty.dat"), "");
    struct stat st {};
    ASSERT_EQ(::stat(host("/home/tarvos2/software/v1.2.3.4/vxproc").c_str(), &st), 0);
    // The execute bit must arrive for the file listed as executable, and language.txt below must
    // have none for owner, group or others.
    EXPECT_NE(st.st_mode & 0100, 0u);
    ASSERT_EQ(::stat(host("/home/tarvos2/software/v1.2.3.4/language.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0u);
    EXPECT_EQ(last_usb_upgrade_result().outcome, usb_upgrade_result::installed);
    EXPECT_EQ(usb_upgrade_result_text(r), "Installed v1.2.3.4");
    EXPECT_FALSE(vxsim::usb_mounted());
}

TEST_F(UsbUpgradeTest, BlocksCarryWhatAReadReturned)
{
    make_tree(v1_2_3_4, files_);
    const int fd = os::open("/home/tarvos2/size_probe", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string data(10000, 'd');
    ASSERT_EQ(os::write(fd, data.data(), data.size()), 10000);
    os::close(fd);
    const int in = os::open("/home/tarvos2/size_probe", O_RDONLY);
    ASSERT_GE(in, 0);
    EXPECT_TRUE(store_software_file(client_, in, 10000, v1_2_3_4, false, "probe", 5));
    os::close(in);
    // The staging directory's name is found once here and used again below to look for the second,
    // failed file in it.
    const std::string staged = staging();
    ASSERT_NE(staged, "");
    EXPECT_EQ(read_host(staged + "/probe"), data);
    // A file shorter than its size is no file: nothing of it stays.
    const int in2 = os::open("/home/tarvos2/size_probe", O_RDONLY);
    // The size given is 12000, but the file ends after 10000 bytes. The call must fail, and the
    // partial file must not stay next to the one already staged.
    EXPECT_FALSE(store_software_file(client_, in2, 12000, v1_2_3_4, false, "short", 5));
    os::close(in2);
    EXPECT_FALSE(fs::exists(host(staged + "/short")));
    // Storing files fills the staging directory only. No version directory appears, and discarding
    // the staged software leaves nothing behind.
    EXPECT_FALSE(fs::exists(host("/home/tarvos2/software/v1.2.3.4")));
    client_.discard_staged_software();
    EXPECT_EQ(staging(), "");
}

TEST_F(UsbUpgradeTest, RefusedTreesLeaveCurrentAsItWas)
{
    // A first version is in place.
    make_tree(0x01000000u, {{"vxproc", "old", true}});
    ASSERT_EQ(upgrade_from_usb(client_).outcome, usb_upgrade_result::installed);
    ASSERT_EQ(current(), "v1.0.0.0");

    // Each row names a fault, the change that causes it and the outcome expected. The tampered
    // file keeps its length of four bytes, so its size still agrees with the manifest and the
    // digest is what gives it away.
    const struct {
        const char* what;
        std::function<void(UsbUpgradeTest&)> spoil;
        int outcome;
    } cases[] = {
        {"a tampered file", [](UsbUpgradeTest& t) { t.write_stick(dir + "language.txt", "LANG"); },
         usb_upgrade_result::install_refused},
        {"a name with a slash", [](UsbUpgradeTest& t) { t.write_list("v 01020022 0\nf ../../config/x\n"); },
         usb_upgrade_result::bad_file_name},
        {"a name of two dots", [](UsbUpgradeTest& t) { t.write_list("v 01020022 0\nf ..\n"); },
         usb_upgrade_result::bad_file_name},
        {"a link on the stick",
         [](UsbUpgradeTest& t) {
             // The target is a file that exists on the unit, so the file counts as unreadable for
             // being a link and not for leading nowhere.
             fs::remove(t.stick_ / (dir + "language.txt"));
             fs::create_symlink(t.host("/home/tarvos2/config/software_key.pem"), t.stick_ / (dir + "language.txt"));
         },
         usb_upgrade_result::file_unreadable},
        {"a listed file missing", [](UsbUpgradeTest& t) { fs::remove(t.stick_ / (dir + "language.txt")); },
         usb_upgrade_result::file_unreadable},
        {"a directory listed",
         [](UsbUpgradeTest& t) {
             t.write_list("v 01020022 0\nf sub\n");
             fs::create_directories(t.stick_ / (dir + "sub"));
         },
         usb_upgrade_result::file_unreadable},
        {"no version line", [](UsbUpgradeTest& t) { t.write_list("f vxproc\n"); }, usb_upgrade_result::bad_file_list},
        {"two version lines", [](UsbUpgradeTest& t) { t.write_list("v 01020022 0\nv 01020023 0\nf vxproc\n"); },
         usb_upgrade_result::bad_file_list},
        {"version 0xFFFFFFFF", [](UsbUpgradeTest& t) { t.write_list("v ffffffff 0\nf vxproc\n"); },
         usb_upgrade_result::bad_file_list},
        {"no list", [](UsbUpgradeTest& t) { fs::remove(t.stick_ / (dir + "file_list.txt")); },
         usb_upgrade_result::no_file_list},
        {"a list that is a link",
         [](UsbUpgradeTest& t) {
             // The list itself stays intact at the top of the stick and is reachable through the
             // link, so the refusal is again about the link.
             fs::rename(t.stick_ / (dir + "file_list.txt"), t.stick_ / "list");
             fs::create_symlink(t.stick_ / "list", t.stick_ / (dir + "file_list.txt"));
         },
         usb_upgrade_result::no_file_list},
        {"no upgrade directory",
         [](UsbUpgradeTest& t) {
             fs::remove_all(t.stick_ / dir);
             fs::create_directories(t.stick_ / "Quellaron/software");
         },
         usb_upgrade_result::no_upgrade_directory},
        {"no stick", [](UsbUpgradeTest&) { vxsim::set_usb_folder(""); }, usb_upgrade_result::no_stick},
    };
    for (const auto& c : cases) {
        // The last case's damage must not reach the next one, so the stick is emptied, put back
        // and filled with a good tree before it is spoilt.
        fs::remove_all(stick_);
        fs::create_directories(stick_);
        vxsim::set_usb_folder(stick_.string());
        make_tree(v1_2_3_4, files_);
        c.spoil(*this);
        const usb_upgrade_result r = upgrade_from_usb(client_);
        EXPECT_EQ(r.outcome, c.outcome) << c.what << ": " << usb_upgrade_result_text(r);
        EXPECT_EQ(current(), "v1.0.0.0") << c.what;
        EXPECT_FALSE(vxsim::usb_mounted()) << c.what;
        EXPECT_FALSE(fs::exists(host("/home/tarvos2/software/v1.2.3.4"))) << c.what;
        EXPECT_EQ(staging(), "") << c.what << ": nothing stays staged";
        // This is where the name "../../config/x" would lead from a directory below
        // /home/tarvos2/software: two levels up and into config.
        EXPECT_FALSE(fs::exists(host("/home/tarvos2/config/x"))) << c.what;
    }
}

TEST_F(UsbUpgradeTest, NoSoftwareTree)
{
    EXPECT_FALSE(mount_usb_software());
    vxsim::set_usb_folder("");
    EXPECT_FALSE(mount_usb_software());
}

}  // namespace
