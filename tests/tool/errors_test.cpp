// The tool's failures: exit code, its one message, nothing on standard
// output, and no output file left behind, a signal included.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "tool_fixture.h"
#include "zz_test_support.h"

namespace {

using zz::ColorFixture;
using zz::Matches;
using zz::Pixels;
using zz::RunTool;

// Every way a run can go wrong: its exit code, its one message, nothing on
// standard output, and the existing OUT untouched with nothing beside it.
TEST(ToolErrors, BadInputFailsCleanly) {
    zz::TempDir dir;
    const std::string outDir = dir / "out";
    mkdir(outDir.c_str(), 0755);
    const std::string keep = outDir + "/keep.tif";
    zz::WriteFile(keep, std::string("the user's file"));
    zz::WritePng(dir / "good.png", ColorFixture(64, 64));
    zz::WriteFile(dir / "text.txt", std::string("not an image, not a profile\n"));
    zz::WritePng(dir / "gray.png", Pixels{4, 4, 1, 8, std::vector<uint8_t>(16, 128), {}, 0});
    std::string pam = "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n";
    pam += std::string(8, '\x40');
    zz::WriteFile(dir / "cmyk.pam", pam);
    zz::WriteFile(dir / "nodepth.pam",
                  std::string("P7\nWIDTH 2\nHEIGHT 1\nDEPTH \nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n"));
    ASSERT_EQ(RunTool({"convert", dir / "good.png", dir / "good.tif", "--to", "sRGB.icc"}).status, 0);
    ASSERT_EQ(RunTool({"convert", dir / "good.png", dir / "good.jpg", "--to", "sRGB.icc"}).status, 0);
    for (const char* ext : {"png", "tif", "jpg"}) {
        const std::vector<uint8_t> whole = zz::ReadFileBytes(dir / (std::string("good.") + ext));
        zz::WriteFile(dir / (std::string("cut.") + ext),
                      std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)));
    }
    // A device link's header: RGB to CMYK, no tags.
    std::vector<uint8_t> link(132, 0);
    const uint8_t head[] = {0,   0,   0,   132, 0,   0,   0,   0,   4,   0x20, 0,   0,
                            'l', 'i', 'n', 'k', 'R', 'G', 'B', ' ', 'C', 'M',  'Y', 'K'};
    std::memcpy(link.data(), head, sizeof head);
    std::memcpy(link.data() + 36, "acsp", 4);
    zz::WriteFile(dir / "link.icc", link);
    // A named color profile's header: a list of CMYK colors, no tags.
    std::memcpy(link.data() + 12, "nmclCMYKLab ", 12);
    zz::WriteFile(dir / "named.icc", link);
    const std::string cmyk = "default_cmyk.icc";
    struct Row {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const Row rows[] = {
        {"missing file",
         {"convert", dir / "none.png", keep, "--to", cmyk},
         1,
         "^zizavaz: cannot read '[^']*none\\.png': no such file or directory\n$"},
        {"not an image",
         {"convert", dir / "text.txt", keep, "--to", cmyk},
         1,
         "not a PNG, TIFF, JPEG, PPM or PAM image"},
        {"truncated PNG", {"convert", dir / "cut.png", keep, "--to", cmyk}, 1, "cut\\.png': PNG: "},
        {"truncated TIFF", {"convert", dir / "cut.tif", keep, "--to", cmyk}, 1, "cut\\.tif': TIFF: "},
        {"truncated JPEG", {"convert", dir / "cut.jpg", keep, "--to", cmyk}, 1, "cut\\.jpg': JPEG: "},
        {"not a profile",
         {"convert", dir / "good.png", keep, "--to", dir / "text.txt"},
         1,
         "^zizavaz: cannot open profile '[^']*text\\.txt': "},
        {"missing profile",
         {"convert", dir / "good.png", keep, "--to", "none.icc"},
         1,
         "^zizavaz: cannot open profile 'none\\.icc': the file does not exist \\(error 2\\)\n$"},
        {"directory as a profile",
         {"convert", dir / "good.png", keep, "--to", outDir},
         1,
         "^zizavaz: cannot open profile '[^']*out': is a directory\n$"},
        {"directory as a source profile",
         {"translate", "--from", dir.path(), "--to", cmyk, "1", "2", "3"},
         1,
         "^zizavaz: cannot open profile '[^']*': is a directory\n$"},
        {"device link",
         {"convert", dir / "good.png", keep, "--to", dir / "link.icc"},
         1,
         "^zizavaz: cannot use profile '[^']*link\\.icc': a device link profile, which is no source or destination "
         "of its own \\(convert and translate apply one with --link\\)"},
        {"named color profile as the destination",
         {"convert", dir / "good.png", keep, "--to", dir / "named.icc"},
         1,
         "^zizavaz: cannot use profile '[^']*named\\.icc': it is a named color profile, and named color profiles are "
         "not supported for transforms \\('zizavaz profile' lists its colors\\)\n$"},
        {"named color profile as the source",
         {"translate", "--from", dir / "named.icc", "--to", "srgb", "0", "0", "0", "100"},
         1,
         "^zizavaz: cannot use profile '[^']*named\\.icc': it is a named color profile"},
        {"profile of a non-profile",
         {"profile", dir / "text.txt"},
         1,
         "^zizavaz: cannot open profile '[^']*text\\.txt'"},
        {"PAM field without a value",
         {"convert", dir / "nodepth.pam", keep, "--to", cmyk},
         1,
         "^zizavaz: cannot read '[^']*nodepth\\.pam': bad PAM header field 'DEPTH '\n$"},
        {"CMYK without a profile",
         {"convert", dir / "cmyk.pam", keep, "--to", "sRGB.icc"},
         1,
         "a CMYK image without an embedded profile needs --from PROFILE"},
        {"gray without a profile",
         {"convert", dir / "gray.png", keep, "--to", cmyk},
         1,
         "a gray image without an embedded profile needs --from PROFILE"},
        {"source profile of another space",
         {"convert", dir / "good.png", keep, "--to", cmyk, "--from", cmyk},
         1,
         "the image is RGB, 'default_cmyk\\.icc' is CMYK"},
        {"CMYK into PNG",
         {"convert", dir / "good.png", outDir + "/x.png", "--to", cmyk},
         1,
         "PNG holds gray or RGB, not the CMYK of 'default_cmyk\\.icc'; CMYK goes to \\.tif, \\.tiff, \\.jpg or \\.pam"},
        {"unwritable OUT directory",
         {"convert", dir / "good.png", outDir + "/no/x.tif", "--to", cmyk},
         1,
         "^zizavaz: cannot write '[^']*no/x\\.tif': no such file or directory\n$"},
        {"bad number",
         {"translate", "--from", "srgb", "--to", "srgb", "1", "x", "3"},
         2,
         "^zizavaz: translate: 'x' is not a number\nUsage: zizavaz translate "},
        {"number out of range", {"lab2cmyk", "--to", cmyk, "50", "0", "200"}, 2, "Usage: zizavaz lab2cmyk "},
        {"bad line on standard input",
         {"translate", "--from", "lab", "--to", cmyk},
         1,
         "^zizavaz: standard input, line 1: 'five' is not a number\n$"},
        {"CGATS without the source's fields",
         {"translate", "--from", "srgb", "--to", cmyk},
         1,
         "^zizavaz: standard input: the CGATS table has no RGB_R field for the RGB of 'srgb'\n$"},
        {"CGATS row short of its fields",
         {"translate", "--from", "lab", "--to", cmyk},
         1,
         "^zizavaz: standard input, line 7: a row of 2 values for 3 fields\n$"},
        {"CGATS value out of range",
         {"translate", "--from", "lab", "--to", cmyk, "--precision", "1"},
         1,
         "^zizavaz: standard input, set 1: Lab values lie in "},
        {"bad depth", {"convert", dir / "good.png", keep, "--to", cmyk, "--depth", "12"}, 2, "Usage: zizavaz convert "},
        {"proof intent without a proof",
         {"convert", dir / "good.png", keep, "--to", cmyk, "--proof-intent", "absolute"},
         2,
         "--proof-intent requires --proof\nUsage: zizavaz convert "},
        {"unknown proof intent",
         {"translate", "--from", "srgb", "--to", "srgb", "--proof", cmyk, "--proof-intent", "perceptual", "1", "2",
          "3"},
         2,
         "Usage: zizavaz translate "},
        {"unknown option",
         {"convert", dir / "good.png", keep, "--to", cmyk, "--frob"},
         2,
         "--frob.*\nUsage: zizavaz convert "},
        {"missing argument", {"convert", dir / "good.png", "--to", cmyk}, 2, "OUT.*\nUsage: zizavaz convert "},
        {"unknown command", {"frobnicate"}, 2, "^zizavaz: unknown command 'frobnicate'\nUsage: "},
        {"unknown extension",
         {"convert", dir / "good.png", outDir + "/x.bmp", "--to", cmyk},
         2,
         "Usage: zizavaz convert "},
    };
    // Standard input per row: a bad line, or the CGATS table a row names.
    const auto input = [](const std::string& what) -> std::string {
        const std::string head = "CGATS.17\nBEGIN_DATA_FORMAT\nLAB_L LAB_A LAB_B\nEND_DATA_FORMAT\nBEGIN_DATA\n";
        if (what == "CGATS without the source's fields") return head + "50 0 0\nEND_DATA\n";
        if (what == "CGATS row short of its fields") return head + "50 0 0\n50 0\nEND_DATA\n";
        if (what == "CGATS value out of range") return head + "150 0 0\nEND_DATA\n";
        return "five 5 5\n";
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const zz::ToolRun run = RunTool(row.args, input(row.what));
        EXPECT_EQ(run.status, row.status) << run.err;
        EXPECT_TRUE(Matches(run.err, row.message)) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(zz::DirectoryNames(outDir), std::vector<std::string>{"keep.tif"});
        EXPECT_EQ(zz::ReadFileBytes(keep).size(), std::string("the user's file").size());
    }
    // The profile command still shows a device link.
    const zz::ToolRun shown = RunTool({"profile", dir / "link.icc"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_TRUE(Matches(shown.out, "link")) << shown.out;
}

// The process's soft limit on `resource` lowered to `value` while a tool
// starts, so that the tool inherits it and this test does not keep it.
int StartToolLimited(const std::vector<std::string>& arguments, int resource, rlim_t value) {
    rlimit saved{};
    getrlimit(resource, &saved);
    const rlimit lowered{std::min(value, saved.rlim_max), saved.rlim_max};
    setrlimit(resource, &lowered);
    const int pid = zz::StartTool(arguments);
    setrlimit(resource, &saved);
    return pid;
}

// Waits until `dir` holds `count` names (temporaries the tool creates
// before it reads its input).
bool Holds(const std::string& dir, size_t count) {
    for (int i = 0; i < 500 && zz::DirectoryNames(dir).size() < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return zz::DirectoryNames(dir).size() == count;
}

// Interrupted while waiting for its input (a FIFO nobody writes), the tool
// dies of the signal with its temporary outputs gone and OUT untouched:
// every signal a user, a terminal or the system sends to end a process.
// The ones whose default is a core dump dump none here (RLIMIT_CORE 0).
TEST(ToolErrors, SignalLeavesNoPartialOutput) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXCPU, SIGALRM, SIGUSR1}) {
        SCOPED_TRACE(strsignal(sig));
        zz::TempDir dir;
        const std::string outDir = dir / "out";
        mkdir(outDir.c_str(), 0755);
        zz::WriteFile(outDir + "/keep.tif", std::string("the user's file"));
        ASSERT_EQ(mkfifo((dir / "in.ppm").c_str(), 0600), 0);
        const int pid = StartToolLimited({"convert", dir / "in.ppm", outDir + "/keep.tif", "--to", "default_cmyk.icc",
                                          "--check", outDir + "/m.png"},
                                         RLIMIT_CORE, 0);
        EXPECT_TRUE(Holds(outDir, 3)) << "both temporary files exist before the input is read";
        kill(pid, sig);
        const zz::ToolRun run = zz::WaitTool(pid);
        EXPECT_EQ(run.signal, sig) << run.err;
        EXPECT_EQ(zz::DirectoryNames(outDir), std::vector<std::string>{"keep.tif"});
        EXPECT_EQ(zz::ReadFileBytes(outDir + "/keep.tif").size(), std::string("the user's file").size());
    }
}

// The signal mask of each thread of process `pid`, from /proc.
std::vector<uint64_t> ThreadSignalMasks(int pid) {
    std::vector<uint64_t> masks;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const std::string& tid : zz::DirectoryNames(tasks)) {
        std::ifstream status(tasks + "/" + tid + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigBlk:", 0) == 0) masks.push_back(std::stoull(line.substr(7), nullptr, 16));
        }
    }
    return masks;
}

// A batch on three threads, each holding a temporary while it waits for
// its input: every thread but the one that takes the signals has them
// blocked (else a signal taken on one thread while another is between
// creating a temporary and recording it leaves the file), and SIGHUP
// removes all three temporaries.
TEST(ToolErrors, BatchThreadsBlockSignals) {
    zz::TempDir dir;
    const std::string outDir = dir / "out";
    mkdir(outDir.c_str(), 0755);
    std::vector<std::string> args = {"convert", "--to", "sRGB.icc", "-o", outDir, "--format", "pam", "-j", "3"};
    for (const char* name : {"a.ppm", "b.ppm", "c.ppm"}) {
        ASSERT_EQ(mkfifo((dir / name).c_str(), 0600), 0);
        args.push_back(dir / name);
    }
    const int pid = zz::StartTool(args);
    EXPECT_TRUE(Holds(outDir, 3)) << "each thread's temporary exists before its input is read";
    const std::vector<uint64_t> masks = ThreadSignalMasks(pid);
    for (const int sig : {SIGHUP, SIGINT, SIGTERM, SIGQUIT}) {
        const uint64_t bit = uint64_t{1} << (sig - 1);
        EXPECT_EQ(std::count_if(masks.begin(), masks.end(), [bit](uint64_t m) { return (m & bit) == 0; }), 1)
            << strsignal(sig) << " is taken by one thread of " << masks.size();
    }
    kill(pid, SIGHUP);
    const zz::ToolRun run = zz::WaitTool(pid);
    EXPECT_EQ(run.signal, SIGHUP) << run.err;
    EXPECT_EQ(zz::DirectoryNames(outDir), std::vector<std::string>{});
}

// A signal the tool's parent ignores stays ignored (nohup's SIGHUP): the
// run goes on, and the next signal still cleans up.
TEST(ToolErrors, IgnoredSignalStaysIgnored) {
    zz::TempDir dir;
    const std::string outDir = dir / "out";
    mkdir(outDir.c_str(), 0755);
    ASSERT_EQ(mkfifo((dir / "in.ppm").c_str(), 0600), 0);
    const auto saved = signal(SIGHUP, SIG_IGN);
    const int pid = zz::StartTool({"convert", dir / "in.ppm", outDir + "/x.tif", "--to", "default_cmyk.icc"});
    signal(SIGHUP, saved);
    EXPECT_TRUE(Holds(outDir, 1));
    kill(pid, SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(zz::DirectoryNames(outDir).size(), 1u) << "the run goes on";
    kill(pid, SIGTERM);
    const zz::ToolRun run = zz::WaitTool(pid);
    EXPECT_EQ(run.signal, SIGTERM) << run.err;
    EXPECT_EQ(zz::DirectoryNames(outDir), std::vector<std::string>{});
}

// A file-size limit is a failed write (EFBIG), not the end of the batch:
// the file too large for it is named and its temporary removed, and the
// other files are written whole.
TEST(ToolErrors, FileSizeLimitFailsOneFile) {
    zz::TempDir dir;
    const std::string outDir = dir / "out";
    mkdir(outDir.c_str(), 0755);
    zz::WritePng(dir / "big.png", ColorFixture(300, 300));
    zz::WritePng(dir / "a.png", ColorFixture(8, 8));
    zz::WritePng(dir / "b.png", ColorFixture(8, 8));
    const int pid = StartToolLimited({"convert", "--to", "sRGB.icc", "-o", outDir, "--format", "pam", "-j", "2",
                                      dir / "big.png", dir / "a.png", dir / "b.png"},
                                     RLIMIT_FSIZE, 100 * 1024);
    const zz::ToolRun run = zz::WaitTool(pid);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(Matches(run.err, "cannot write '[^']*big\\.pam': file too large\n")) << run.err;
    EXPECT_TRUE(Matches(run.err, "1 of 3 files failed")) << run.err;
    EXPECT_EQ(zz::DirectoryNames(outDir), (std::vector<std::string>{"a.pam", "b.pam"}));
    const std::string whole = "P7\nWIDTH 8\nHEIGHT 8\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n";
    for (const char* name : {"a.pam", "b.pam"}) {
        const std::vector<uint8_t> bytes = zz::ReadFileBytes(outDir + "/" + name);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()).rfind(whole, 0), 0u) << name;
    }
}

// A reader that stops (`zizavaz lab2cmyk --stats ... | head -1`): the tool
// dies of SIGPIPE, as a stream tool does, with its scratch registry gone
// from $TMPDIR.
TEST(ToolErrors, BrokenPipeEndsTheRunCleanly) {
    zz::TempDir dir;
    const std::string scratch = dir / "tmp";
    mkdir(scratch.c_str(), 0700);
    std::string lines;
    for (int i = 0; i < 20000; ++i) lines += std::to_string(i % 100) + " 0 0\n";
    zz::WriteFile(dir / "in.txt", lines);
    const zz::EnvGuard tmp("TMPDIR", scratch.c_str());
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open((dir / "in.txt").c_str(), O_RDONLY);
        const int err = open("/dev/null", O_WRONLY);
        dup2(in, 0);
        dup2(ends[1], 1);
        dup2(err, 2);
        close(ends[0]);
        execl(ZZ_TOOL_PATH, ZZ_TOOL_PATH, "lab2cmyk", "--to", "default_cmyk.icc", "--stats", nullptr);
        _exit(127);
    }
    close(ends[1]);
    char first[16];
    EXPECT_GT(read(ends[0], first, sizeof first), 0);
    close(ends[0]);
    int raw = 0;
    waitpid(pid, &raw, 0);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGPIPE) << raw;
    EXPECT_EQ(zz::DirectoryNames(scratch), std::vector<std::string>{});
}

}  // namespace
