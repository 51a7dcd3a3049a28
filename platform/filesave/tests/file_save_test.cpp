// The shared save routine on real files: what each road leaves on the disk,
// what a failure leaves, leftovers, and saves that run at the same time.
#include "file_save.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>

namespace {

constexpr uid_t kNobody = 65534;

struct Folder {
    std::string path;
    Folder()
    {
        char name[] = "/tmp/filesave-test-XXXXXX";
        path = mkdtemp(name);
    }
    ~Folder()
    {
        chmod(path.c_str(), 0700);
        std::string command = "rm -rf '" + path + "'";
        if (system(command.c_str()) != 0) ADD_FAILURE() << "cannot remove " << path;
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::set<std::string> names() const
    {
        std::set<std::string> found;
        DIR* dir = opendir(path.c_str());
        while (const dirent* e = readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") found.insert(e->d_name);
        closedir(dir);
        return found;
    }
};

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

filesave::Result save(const std::string& path, const std::string& text)
{
    return filesave::save_file(path, text.data(), text.size());
}

ino_t inode(const std::string& path)
{
    struct stat st{};
    stat(path.c_str(), &st);
    return st.st_ino;
}

// Runs `body` in a child process, as the user nobody where the test runs as
// root; the child's exit code (or 128 + its signal).
int in_child(const std::function<int()>& body, bool drop = true)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (drop && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
                                       setresuid(kNobody, kNobody, kNobody) != 0))
            _exit(100);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A file the child of in_child may write, in a folder it may not.
void give_to_child(const std::string& path)
{
    if (geteuid() == 0) {
        ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
    }
}

TEST(FileSave, ReplacesAFileWholeKeepingItsModeAndLeavesNothingBeside)
{
    Folder dir;
    const std::string path = dir / "design.ini";
    write_file(path, "old text that is longer than the new one");
    chmod(path.c_str(), 0640);
    const ino_t before = inode(path);

    filesave::Result r = save(path, "new");

    ASSERT_TRUE(r.ok()) << r.path << ": " << strerror(r.error);
    EXPECT_EQ(read_file(path), "new");
    EXPECT_NE(inode(path), before) << "a file with one name is replaced by a new one";
    struct stat st{};
    stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.names(), std::set<std::string>{"design.ini"});
}

TEST(FileSave, MakesANewFileWithThePermissionsTheMaskLeaves)
{
    Folder dir;
    const mode_t mask = umask(027);
    filesave::Result r = save(dir / "new.bin", std::string("\0\1\2", 3));
    umask(mask);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(read_file(dir / "new.bin"), std::string("\0\1\2", 3));
    struct stat st{};
    stat((dir / "new.bin").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(FileSave, WritesThroughALinkAndInPlaceForASecondName)
{
    Folder dir;
    write_file(dir / "real.ini", "old");
    ASSERT_EQ(symlink("real.ini", (dir / "link.ini").c_str()), 0);
    ASSERT_EQ(link((dir / "real.ini").c_str(), (dir / "second.ini").c_str()), 0);

    ASSERT_TRUE(save(dir / "link.ini", "through the link").ok());
    struct stat st{};
    ASSERT_EQ(lstat((dir / "link.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    EXPECT_EQ(read_file(dir / "real.ini"), "through the link");
    EXPECT_EQ(read_file(dir / "second.ini"), "through the link") << "every name sees the new text";

    ASSERT_TRUE(save(dir / "second.ini", "short").ok());
    EXPECT_EQ(read_file(dir / "real.ini"), "short");
    EXPECT_EQ(dir.names(), (std::set<std::string>{"link.ini", "real.ini", "second.ini"}));
}

TEST(FileSave, RefusesWhatIsNoRegularFile)
{
    Folder dir;
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
    for (const char* name : {"folder", "pipe"}) {
        filesave::Result r = save(dir / name, "x");
        EXPECT_FALSE(r.ok()) << name;
        EXPECT_NE(r.not_file, 0u) << name;
        EXPECT_EQ(r.path, dir / name);
    }
    struct stat st{};
    stat((dir / "pipe").c_str(), &st);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(FileSave, SavesInPlaceWhereNoNewFileCanBeMadeBeside)
{
    Folder dir;
    // NAME.saving-XXXXXX.tmp is longer than a name may be.
    const std::string longName = dir / (std::string(250, 'n') + ".ini");
    write_file(longName, "old text");
    const ino_t before = inode(longName);
    filesave::Result r = save(longName, "new text, longer than the old");
    ASSERT_TRUE(r.ok()) << strerror(r.error);
    EXPECT_EQ(read_file(longName), "new text, longer than the old");
    EXPECT_EQ(inode(longName), before);
    const std::string longNew = dir / (std::string(251, 'm') + ".ini");
    ASSERT_TRUE(save(longNew, "made directly").ok());
    EXPECT_EQ(read_file(longNew), "made directly");

    // A writable file in a folder the user may not write to.
    write_file(dir / "design.ini", "old");
    give_to_child(dir / "design.ini");
    ASSERT_EQ(chmod(dir.path.c_str(), 0555), 0);
    EXPECT_EQ(in_child([&] { return save(dir / "design.ini", "saved in place").ok() ? 0 : 1; }), 0);
    EXPECT_EQ(read_file(dir / "design.ini"), "saved in place");
    // A file that is not there cannot be made there: told with its own name.
    EXPECT_EQ(in_child([&] {
                  filesave::Result r = save(dir / "absent.ini", "x");
                  return !r.ok() && r.error == EACCES && r.path == dir / "absent.ini" ? 0 : 1;
              }),
              0);
}

// A file another user owns, writable to this one, in a shared folder that
// keeps its files from other users (the sticky bit, as /tmp): a new file
// made beside it may not take its name, and it is saved in place.
TEST(FileSave, SavesInPlaceWhereTheNewFileMayNotTakeTheName)
{
    // Only root may give a file to another user: the suite runs as root.
    ASSERT_EQ(geteuid(), 0u) << "this test needs root (sudo bash scripts/test.sh)";
    Folder dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 01777), 0);
    write_file(dir / "shared.ini", "old");
    ASSERT_EQ(chmod((dir / "shared.ini").c_str(), 0666), 0);
    const ino_t before = inode(dir / "shared.ini");
    EXPECT_EQ(in_child([&] {
                  filesave::Result r = save(dir / "shared.ini", "saved in place");
                  return r.ok() ? 0 : r.error;
              }),
              0);
    EXPECT_EQ(read_file(dir / "shared.ini"), "saved in place");
    EXPECT_EQ(inode(dir / "shared.ini"), before);
    struct stat st{};
    stat((dir / "shared.ini").c_str(), &st);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(dir.names(), std::set<std::string>{"shared.ini"});
}

TEST(FileSave, KeepsTheOwnerAndGroupOfAFileSavedByRoot)
{
    // Only root may give a file to another user: the suite runs as root.
    ASSERT_EQ(geteuid(), 0u) << "this test needs root (sudo bash scripts/test.sh)";
    Folder dir;
    write_file(dir / "settings.ini", "old");
    ASSERT_EQ(chown((dir / "settings.ini").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod((dir / "settings.ini").c_str(), 0664), 0);
    ASSERT_TRUE(save(dir / "settings.ini", "new").ok());
    struct stat st{};
    stat((dir / "settings.ini").c_str(), &st);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNobody);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
}

// A failed save names the file asked for (through a link, the file it
// names), never the new file beside it, which is gone, and keeps the reason.
TEST(FileSave, AFileSizeLimitLeavesTheOldFileOnEveryRoad)
{
    Folder dir;
    const std::string old(1000, 'o');
    write_file(dir / "one.ini", old);
    ASSERT_EQ(symlink("one.ini", (dir / "link.ini").c_str()), 0);
    write_file(dir / "two.ini", old);
    ASSERT_EQ(link((dir / "two.ini").c_str(), (dir / "two-again.ini").c_str()), 0);
    const int code = in_child(
        [&] {
            filesave::ignore_file_size_signal();
            struct rlimit limit{4096, 4096};
            setrlimit(RLIMIT_FSIZE, &limit);
            const std::string big(20000, 'n');
            int wrong = 0;
            for (const auto& [asked, named] : {std::pair{dir / "one.ini", dir / "one.ini"},
                                               std::pair{dir / "link.ini", dir / "one.ini"},
                                               std::pair{dir / "two.ini", dir / "two.ini"}}) {
                filesave::Result r = save(asked, big);
                if (r.ok() || r.error != EFBIG || r.path != named) {
                    fprintf(stderr, "%s: %s, %s\n", asked.c_str(), r.path.c_str(), strerror(r.error));
                    wrong++;
                }
            }
            return wrong;
        },
        false);
    EXPECT_EQ(code, 0) << "128 + " << SIGXFSZ << " is the signal's end";
    EXPECT_EQ(read_file(dir / "one.ini"), old);
    EXPECT_EQ(read_file(dir / "two.ini"), old);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"link.ini", "one.ini", "two.ini", "two-again.ini"}));
}

// With a filler, a text saved in place ends as the new text exactly, longer
// or shorter, with no filler left; a file size limit that refuses the room
// of a longer text leaves the old text and length.
TEST(FileSave, AFillerLeavesOnlyTheNewTextInPlaceOrTheOldOne) {
    Folder dir;
    const std::string path = dir / "settings.ini";
    write_file(path, "[old]\r\nkey=old value\r\n");
    ASSERT_EQ(link(path.c_str(), (dir / "second.ini").c_str()), 0);
    const ino_t before = inode(path);
    for (const std::string& text : {std::string("[new]\r\nk=a longer value than before\r\n"), std::string("[s]\r\n"),
                                    std::string(), std::string("[again]\r\nkey=1\r\n")}) {
        filesave::Result r = filesave::save_file(path, text.data(), text.size(), "\n");
        ASSERT_TRUE(r.ok()) << strerror(r.error);
        EXPECT_EQ(read_file(path), text);
    }
    EXPECT_EQ(inode(path), before) << "saved in place";

    const int code = in_child(
        [&] {
            filesave::ignore_file_size_signal();
            struct rlimit limit {
                4096, 4096
            };
            setrlimit(RLIMIT_FSIZE, &limit);
            const std::string big(20000, 'n');
            filesave::Result r = filesave::save_file(path, big.data(), big.size(), "\n");
            return !r.ok() && r.error == EFBIG ? 0 : 1;
        },
        false);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(read_file(path), "[again]\r\nkey=1\r\n");
    EXPECT_EQ(dir.names(), (std::set<std::string>{"second.ini", "settings.ini"}));
}

TEST(FileSave, RemovesOnlyTheLeftoversNoSaveHolds)
{
    Folder dir;
    write_file(dir / "d.ini", "old");
    for (const char* name : {"d.ini.saving-k3x9q1.tmp", "d.ini.saving-held01.tmp", "d.ini.k3x9q1.tmp", "d.ini.ab.tmp",
                             "d.ini.tmp", "d.ini.saving-abcdefg.tmp", "d.ini.saving-AB12cd.tmp",
                             "e.ini.saving-k3x9q1.tmp", "xd.ini.saving-k3x9q1.tmp"})
        write_file(dir / name, "");
    // A save that is still running holds its file.
    const int held = open((dir / "d.ini.saving-held01.tmp").c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    ASSERT_TRUE(save(dir / "d.ini", "new").ok());
    close(held);

    EXPECT_EQ(dir.names(), (std::set<std::string>{"d.ini", "d.ini.saving-held01.tmp", "d.ini.k3x9q1.tmp",
                                                  "d.ini.ab.tmp", "d.ini.tmp", "d.ini.saving-abcdefg.tmp",
                                                  "d.ini.saving-AB12cd.tmp", "e.ini.saving-k3x9q1.tmp",
                                                  "xd.ini.saving-k3x9q1.tmp"}));
}

// A save in two steps: the new files of a group are whole on the disk,
// sharing the random part of their names, before any takes its file's name;
// one not committed is undone. A process that ends between the renames
// leaves the other new file, which no save holds, with the group's tag.
TEST(FileSave, PreparedSavesOfAGroupAreWrittenBeforeTheirRenames) {
    Folder dir;
    write_file(dir / "a.cgen", "old code");
    write_file(dir / "a.ini", "old design");
    {
        filesave::PreparedSave code = filesave::prepare_save(dir / "a.cgen", "new code", 8);
        filesave::PreparedSave design = filesave::prepare_save(dir / "a.ini", "new design", 10, {}, code.tag());
        ASSERT_TRUE(code.result().ok() && design.result().ok());
        EXPECT_EQ(code.tag().size(), 6u);
        EXPECT_EQ(design.tag(), code.tag());
        EXPECT_EQ(read_file(dir / ("a.cgen.saving-" + code.tag() + ".tmp")), "new code");
        EXPECT_EQ(read_file(dir / ("a.ini.saving-" + code.tag() + ".tmp")), "new design");
        EXPECT_EQ(read_file(dir / "a.cgen"), "old code");
        // Held while the save runs: no leftover.
        EXPECT_TRUE(filesave::leftover_tags(dir / "a.ini").empty());
        EXPECT_TRUE(filesave::commit_save(code).ok());
        EXPECT_EQ(read_file(dir / "a.cgen"), "new code");
    }  // the design's save is undone
    EXPECT_EQ(dir.names(), (std::set<std::string>{"a.cgen", "a.ini"}));
    EXPECT_EQ(read_file(dir / "a.ini"), "old design");

    std::string tag;
    const int ended = in_child(
        [&] {
            filesave::PreparedSave code = filesave::prepare_save(dir / "a.cgen", "newer code", 10);
            filesave::PreparedSave design = filesave::prepare_save(dir / "a.ini", "newer", 5, {}, code.tag());
            if (!filesave::commit_save(code).ok()) return 1;
            write_file(dir / "tag", code.tag());
            raise(SIGKILL);
            return 2;
        },
        false);
    EXPECT_EQ(ended, 128 + SIGKILL);
    tag = read_file(dir / "tag");
    EXPECT_EQ(read_file(dir / "a.cgen"), "newer code");
    EXPECT_EQ(read_file(dir / "a.ini"), "old design");
    EXPECT_EQ(filesave::leftover_tags(dir / "a.ini"), std::vector<std::string>{tag});
    EXPECT_TRUE(filesave::leftover_tags(dir / "a.cgen").empty());
    EXPECT_EQ(read_file(dir / ("a.ini.saving-" + tag + ".tmp")), "newer");
}

TEST(FileSave, SavesAtTheSameMomentEachLeaveAWholeFile)
{
    Folder dir;
    const std::string path = dir / "race.ini";
    const std::string a(5000, 'a'), b(7000, 'b');
    write_file(path, a);
    auto saver = [&](const std::string& text) {
        return [&, text] {
            for (int i = 0; i < 150; i++)
                if (!save(path, text).ok()) return 1;
            return 0;
        };
    };
    pid_t first = fork();
    if (first == 0) _exit(saver(a)());
    const int second = in_child(saver(b), false);
    int status = 0;
    waitpid(first, &status, 0);
    EXPECT_EQ(second, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string text = read_file(path);
    EXPECT_TRUE(text == a || text == b) << text.size() << " bytes";
    EXPECT_EQ(dir.names(), std::set<std::string>{"race.ini"});
}

// Two saves in place (a file with two names) started at the same moment,
// round after round: the file is always one text whole, never the start of
// one and the end of the other.
TEST(FileSave, SavesInPlaceAtTheSameMomentLeaveOneTextWhole)
{
    Folder dir;
    const std::string path = dir / "race.ini";
    const std::string a(7000, 'a'), b(5000, 'b');
    write_file(path, "old");
    ASSERT_EQ(link(path.c_str(), (dir / "second.ini").c_str()), 0);
    int mixed = 0;
    for (int round = 0; round < 200; round++) {
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        pid_t savers[2];
        for (int k = 0; k < 2; k++) {
            savers[k] = fork();
            if (savers[k] == 0) {
                char c;
                close(go[1]);
                if (read(go[0], &c, 1) != 0) _exit(2);
                _exit(save(path, k ? b : a).ok() ? 0 : 1);
            }
        }
        close(go[0]);
        close(go[1]);  // both start now
        for (pid_t saver : savers) {
            int status = 0;
            waitpid(saver, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const std::string text = read_file(path);
        if (text != a && text != b) mixed++;
    }
    EXPECT_EQ(mixed, 0) << "of 200 rounds";
    EXPECT_EQ(read_file(dir / "second.ini"), read_file(path));
}


// Whether another process holds a lock on the file (a save under way).
bool held(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return locked;
}

// Rounds of the leftover sweep: FILESAVE_SWEEP_ROUNDS, else a sample.
int sweep_rounds(int sample)
{
    const char* rounds = getenv("FILESAVE_SWEEP_ROUNDS");
    return rounds ? atoi(rounds) : sample;
}

// Beside a file lie names a person gives (copies, versions, random forms of
// every length and case, the forms earlier saves made) and what saves that
// were killed or stopped at a random point left. One rule over all of it:
// a save removes exactly the files the routine itself made that no running
// save holds; everything a person named stays.
TEST(FileSave, ASaveRemovesOnlyItsOwnLeftoversThatNoSaveHolds)
{
    const int rounds = sweep_rounds(10);
    std::mt19937 random(55);
    const std::string alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_~";
    auto word = [&](size_t length) {
        std::string w;
        while (w.size() < length) w += alphabet[random() % alphabet.size()];
        return w;
    };
    int failed = 0, userNames = 0, leftovers = 0, heldSaves = 0;
    for (int round = 0; round < rounds; round++) {
        Folder dir;
        const std::string target = dir / "settings.ini";
        write_file(target, "old");
        std::set<std::string> people = {"settings.ini.bak.tmp", "settings.ini.old.tmp", "settings.ini.v2.tmp",
                                        "settings.ini.1.tmp", "settings.ini.backup.tmp", "settings.ini.tmp",
                                        "settings.ini.k3x9q1.tmp", "settings.ini.AB12cd.tmp", "settings.ini..tmp",
                                        "Settings.ini.k3x9q1.tmp", "settings.ini.k3x9q1.TMP", "other.ini.k3x9q1.tmp",
                                        "settings.ini.k3x9q1.tmp.bak"};
        for (int k = 0; k < 12; k++) people.insert("settings.ini." + word(1 + random() % 10) + ".tmp");
        for (const std::string& name : people) write_file(dir / name, "a person's " + name);
        userNames += (int)people.size();

        // Saves in other processes: one is stopped and one killed at a
        // random point of their saves.
        const std::string big(256 * 1024 + random() % 65536, 'b');
        pid_t savers[2];
        for (pid_t& saver : savers) {
            saver = fork();
            if (saver == 0)
                for (;;) save(target, big);
        }
        usleep(2000 + random() % 30000);
        kill(savers[0], SIGSTOP);
        kill(savers[1], SIGKILL);
        waitpid(savers[1], nullptr, 0);
        int status = 0;
        waitpid(savers[0], &status, WUNTRACED);

        std::set<std::string> before = dir.names(), gone;
        for (const std::string& name : before) {
            if (name == "settings.ini" || people.count(name)) continue;
            if (held(dir / name)) {
                heldSaves++;
            } else {
                gone.insert(name);
                leftovers++;
            }
        }
        const bool saved = save(target, "new").ok();
        std::set<std::string> expected;
        for (const std::string& name : before)
            if (!gone.count(name)) expected.insert(name);
        const std::set<std::string> after = dir.names();
        bool peopleKept = true;
        for (const std::string& name : people) peopleKept = peopleKept && after.count(name);
        if (!saved || !peopleKept || after != expected || read_file(target) != "new") {
            failed++;
            if (failed <= 3) {
                std::string lost, kept;
                for (const std::string& name : people)
                    if (!after.count(name)) lost += " " + name;
                for (const std::string& name : expected)
                    if (!after.count(name) && !people.count(name)) lost += " " + name;
                for (const std::string& name : after)
                    if (!expected.count(name)) kept += " " + name;
                ADD_FAILURE() << "round " << round << ": removed:" << lost << "; left:" << kept;
            }
        }
        kill(savers[0], SIGKILL);
        waitpid(savers[0], nullptr, 0);
    }
    printf("leftover sweep: %d rounds, %d names people gave, %d leftovers of killed saves, %d saves held: %d failed\n",
           rounds, userNames, leftovers, heldSaves, failed);
    EXPECT_EQ(failed, 0) << "of " << rounds << " rounds";
}

}  // namespace
