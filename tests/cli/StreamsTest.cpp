// pixeltap-host's standard streams beyond the files and pipes of the golden
// cases: on a terminal `sample`'s colour line ends in a swatch of the
// sampled colour, in 24-bit colour; a file that refuses the write, or a
// stdin that fails part-way through a script, gets the system's reason; a
// signal while a piped picture is read leaves no file behind.
#include <Encoders.h>
#include <PatternImages.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Starts the host with `out` as its stdout and `err` as its stderr, and
// `in`, when given, as its stdin; `environment` sets ("NAME=VALUE") or
// removes ("NAME") variables of its own.
pid_t start(const std::vector<std::string>& args, int out, int err, int in = -1,
            const std::vector<std::string>& environment = {}) {
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(60);
        for (const std::string& setting : environment) {
            const std::size_t equals = setting.find('=');
            if (equals == std::string::npos)
                unsetenv(setting.c_str());
            else
                setenv(setting.substr(0, equals).c_str(), setting.c_str() + equals + 1, 1);
        }
        if ((in >= 0 && dup2(in, 0) < 0) || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(125);
        std::vector<char*> argv{const_cast<char*>(PIXELTAP_HOST_PATH)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(PIXELTAP_HOST_PATH, argv.data());
        _exit(126);
    }
    return pid;
}

int exitStatus(pid_t pid) {
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string readAll(int fd) {
    std::string text;
    char buffer[256];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            // A terminal's reads fail with EIO once the host has closed it.
            return text;
        }
    }
}

std::string contents(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text = readAll(fd);
    close(fd);
    return text;
}

class Streams : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = ::testing::TempDir() + "pixeltap_streams_XXXXXX";
        ASSERT_NE(mkdtemp(&folder_[0]), nullptr);
    }
    void TearDown() override {
        for (const std::string& file : files_) std::remove(file.c_str());
        rmdir(folder_.c_str());
    }
    std::string file(const std::string& name) {
        files_.push_back(folder_ + "/" + name);
        return files_.back();
    }

private:
    std::string folder_;
    std::vector<std::string> files_;
};

// Unless NO_COLOR is set (to anything) or the terminal is a dumb one.
TEST_F(Streams, SampleOnATerminalTheColourLineEndsInASwatchOfThatColour) {
    struct Case {
        const char* name;
        imagetest::Rgba colour;
        std::vector<std::string> environment;
        const char* out;
    };
    const std::vector<std::string> colourTerminal = {"TERM=xterm-256color", "NO_COLOR"};
    // Each channel differs from the others, so the swatch shows each in its place.
    const Case cases[] = {
        {"bright", {255, 128, 10, 255}, colourTerminal,
         "outColor 0.99609375 0.5 0.0390625  \x1b[48;2;255;128;10m    \x1b[0m\n"
         "outAlpha 0.99609375\ndimensions 2 2\n"},
        {"dark", {0, 1, 64, 128}, colourTerminal,
         "outColor 0 0.00390625 0.25  \x1b[48;2;0;1;64m    \x1b[0m\n"
         "outAlpha 0.5\ndimensions 2 2\n"},
        {"no_colour", {0, 1, 64, 128}, {"TERM=xterm-256color", "NO_COLOR=1"},
         "outColor 0 0.00390625 0.25\noutAlpha 0.5\ndimensions 2 2\n"},
        {"no_colour_empty", {0, 1, 64, 128}, {"TERM=xterm-256color", "NO_COLOR="},
         "outColor 0 0.00390625 0.25\noutAlpha 0.5\ndimensions 2 2\n"},
        {"dumb", {0, 1, 64, 128}, {"TERM=dumb", "NO_COLOR"},
         "outColor 0 0.00390625 0.25\noutAlpha 0.5\ndimensions 2 2\n"},
    };
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(nowhere, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string picture = file(std::string(c.name) + ".png");
        ASSERT_TRUE(imagetest::writeFlatPng(picture, 2, 2, c.colour));
        // A raw terminal, so the bytes arrive as written, without newline translation.
        termios raw{};
        cfmakeraw(&raw);
        int terminal = -1, host = -1;
        ASSERT_EQ(openpty(&terminal, &host, nullptr, &raw, nullptr), 0);
        fcntl(terminal, F_SETFD, FD_CLOEXEC);
        fcntl(host, F_SETFD, FD_CLOEXEC);
        const pid_t pid = start({"sample", picture}, host, nowhere, -1, c.environment);
        close(host);
        EXPECT_EQ(readAll(terminal), c.out);
        close(terminal);
        EXPECT_EQ(exitStatus(pid), 0);
    }
    close(nowhere);
}

TEST_F(Streams, SampleAFileThatRefusesTheWriteGetsTheSystemsReason) {
    // A sealed file refuses every write with EPERM.
    const int sealed = memfd_create("sealed", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    ASSERT_GE(sealed, 0);
    ASSERT_EQ(fcntl(sealed, F_ADD_SEALS, F_SEAL_WRITE), 0);
    const std::string errPath = file("stderr.txt");
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(err, 0);
    const pid_t pid = start({"sample"}, sealed, err);
    close(err);
    close(sealed);
    EXPECT_EQ(exitStatus(pid), 1);
    EXPECT_EQ(contents(errPath), "error: cannot write to stdout: " + std::string(std::strerror(EPERM)) + "\n");
}

TEST_F(Streams, RunFromAStdinThatFailsAfterItsFirstLineSaysWhyAndFails) {
    // A non-blocking pipe with one line in it and its writer still open:
    // the read after that line fails with EAGAIN rather than ending.
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    const std::string line = "loadPlugin pixelTap; createNode pixelTap\n";
    ASSERT_EQ(write(pipeEnds[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ASSERT_EQ(fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK), 0);
    const std::string outPath = file("stdout.txt"), errPath = file("stderr.txt");
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(out, 0);
    ASSERT_GE(err, 0);
    const pid_t pid = start({"run"}, out, err, pipeEnds[0]);
    close(out);
    close(err);
    close(pipeEnds[0]);
    EXPECT_EQ(exitStatus(pid), 1);
    close(pipeEnds[1]);
    EXPECT_EQ(contents(outPath), "pixelTap1\n");
    // The failure is the script's, not its first line's.
    EXPECT_EQ(contents(errPath), "error: cannot read script '<stdin>': " + std::string(std::strerror(EAGAIN)) + "\n");
}

// How a process ended: its exit status, or 128 + the signal that ended it,
// as a shell reports it.
int endStatus(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool writeBytes(int fd, const imagetest::Bytes& data, std::size_t from, std::size_t to) {
    return write(fd, data.data() + from, to - from) == static_cast<ssize_t>(to - from);
}

// The size of the one file in `folder`, or -1 while there is none.
long long onlyFileSize(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return -1;
    long long size = -1;
    while (dirent* entry = readdir(dir)) {
        struct stat info {};
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && stat((folder + "/" + name).c_str(), &info) == 0) size = info.st_size;
    }
    closedir(dir);
    return size;
}

}  // namespace

// A signal that ends the run while a piped picture is copied takes its file
// with it and ends the host as it would have; one the caller ignores, as
// nohup ignores SIGHUP, stays ignored while the picture is copied and after
// its file is gone, and the run goes on and leaves no file either.
TEST_F(Streams, SignalsWhileAPipedPictureIsReadLeaveNoFileAndIgnoredOnesStayIgnored) {
    struct Case {
        const char* name;
        int signal;
        bool ignored;
    };
    const Case cases[] = {
        {"hangup_under_nohup", SIGHUP, true},
        {"hangup", SIGHUP, false},
        {"terminate", SIGTERM, false},
        {"interrupt", SIGINT, false},
    };
    // Past the 64 KiB the host copies at a time, so the copy is seen under way.
    const imagetest::Bytes picture = imagetest::encodeBmp(256, 128, 32);
    const std::string pictureFile = file("picture.bmp");
    ASSERT_TRUE(imagetest::writeFile(pictureFile, picture));
    // More output than the pipe below holds: the host is still writing it,
    // its picture's file gone, when the signal comes again.
    std::string points;
    for (int i = 0; i < 400; ++i) points += "0 0\n";
    const std::string pointsFile = file("points.txt");
    ASSERT_TRUE(imagetest::writeFile(pointsFile, imagetest::Bytes(points.begin(), points.end())));
    const std::string errPath = file("stderr.txt");
    const std::string expectedPath = file("expected.txt");
    {
        const int out = open(expectedPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(out, 0);
        const pid_t pid = start({"sample", pictureFile, "--points", pointsFile}, out, out);
        close(out);
        ASSERT_EQ(exitStatus(pid), 0);
    }
    const std::string expected = contents(expectedPath);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = file(std::string("tmp-") + c.name);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        int in[2], out[2];
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        fcntl(out[1], F_SETPIPE_SZ, 4096);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(err, 0);
        // An ignored signal stays ignored across exec, as nohup leaves it.
        void (*before)(int) = c.ignored ? std::signal(c.signal, SIG_IGN) : SIG_DFL;
        const pid_t pid = start({"sample", "-", "--points", pointsFile}, out[1], err, in[0], {"TMPDIR=" + folder});
        if (c.ignored) std::signal(c.signal, before);
        close(in[0]);
        close(out[1]);
        close(err);

        // Once the first 64 KiB are in the file, the host's handlers are set.
        const std::size_t half = picture.size() / 2;
        ASSERT_TRUE(writeBytes(in[1], picture, 0, half));
        for (int wait = 0; wait < 10000 && onlyFileSize(folder) < 65536; ++wait) usleep(1000);
        ASSERT_GE(onlyFileSize(folder), 65536);
        kill(pid, c.signal);
        if (c.ignored) {
            ASSERT_TRUE(writeBytes(in[1], picture, half, picture.size()));
            close(in[1]);
            // Output comes once the picture is read and its file removed.
            pollfd ready{out[0], POLLIN, 0};
            ASSERT_EQ(poll(&ready, 1, 10000), 1);
            kill(pid, c.signal);
            EXPECT_EQ(readAll(out[0]), expected);
            EXPECT_EQ(endStatus(pid), 0) << contents(errPath);
        } else {
            EXPECT_EQ(endStatus(pid), 128 + c.signal);
            EXPECT_EQ(readAll(out[0]), "");
            close(in[1]);
        }
        close(out[0]);
        EXPECT_EQ(contents(errPath), "");
        EXPECT_EQ(rmdir(folder.c_str()), 0) << "the temporary file was left behind";
    }
}

// Past 2 GiB stdin holds no picture of ours: refused once that much is read,
// and its temporary file goes. The input is a sparse file, so only the
// host's copy takes room; a machine without that room skips the case.
TEST_F(Streams, SampleOfAPictureOnStdinPastItsLimitIsRefusedAndLeavesNothing) {
    const std::string folder = file("tmp");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    struct statvfs room {};
    ASSERT_EQ(statvfs(folder.c_str(), &room), 0);
    if (std::uint64_t{room.f_bavail} * room.f_frsize < (std::uint64_t{3} << 30)) {
        rmdir(folder.c_str());
        GTEST_SKIP() << "less than 3 GiB free for the host's copy";
    }
    const std::string huge = file("huge.bin");
    const int in = open(huge.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(in, 0);
    ASSERT_EQ(ftruncate(in, (off_t{2} << 30) + 1), 0);
    const std::string errPath = file("stderr.txt");
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(err, 0);
    ASSERT_GE(nowhere, 0);
    const pid_t pid = start({"sample", "-", "0", "0"}, nowhere, err, in, {"TMPDIR=" + folder});
    close(in);
    close(err);
    close(nowhere);
    EXPECT_EQ(exitStatus(pid), 1);
    EXPECT_EQ(contents(errPath), "error: the picture on stdin is longer than 2 GiB, the most it may hold\n");
    EXPECT_EQ(rmdir(folder.c_str()), 0) << "the temporary file was left behind";
}

// Interrupted while it copies a picture from stdin, the host removes its
// temporary file and dies of the signal, as it would have without the copy.
TEST_F(Streams, SampleInterruptedWhileCopyingStdinLeavesNothing) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const std::string folder = file("tmp" + std::to_string(signal));
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        int pipeEnds[2];
        ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
        const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(nowhere, 0);
        // A shell's background job ignores SIGINT, and the host keeps what is ignored.
        void (*before)(int) = std::signal(signal, SIG_DFL);
        const pid_t pid = start({"sample", "-", "0", "0"}, nowhere, nowhere, pipeEnds[0], {"TMPDIR=" + folder});
        std::signal(signal, before);
        close(pipeEnds[0]);
        close(nowhere);
        // One full read's worth: once it is in the temporary file, the
        // handlers are in place.
        const std::string chunk(std::size_t{1} << 16, 'x');
        ASSERT_EQ(write(pipeEnds[1], chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
        bool copied = false;
        for (int wait = 0; wait < 6000 && !copied; ++wait) {
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                copied = copied || std::filesystem::file_size(entry.path()) == chunk.size();
            if (!copied) usleep(10000);
        }
        EXPECT_TRUE(copied);
        kill(pid, signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        close(pipeEnds[1]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(rmdir(folder.c_str()), 0) << "the temporary file was left behind";
    }
}
