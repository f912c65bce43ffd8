// Failure reports for a headless sysop: the one line an error report gives,
// standard error written only when it is not the caller's line (a
// descriptor, a device reached under another name, the line the driver has
// open), and the end note held until the process ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lintel/errors.h"
#include "os/process.h"
#include "os/report.h"
#include "testenv.h"

namespace {

// Standard error replaced by fd for the test's length.
struct StandardErrorAs {
    int saved;
    explicit StandardErrorAs(int fd) : saved(dup(2)) { dup2(fd, 2); }
    ~StandardErrorAs() {
        dup2(saved, 2);
        close(saved);
    }
};

class Report : public DoorTest {};

TEST_F(Report, ErrorMessageGivesOneLineBesideLintelErr) {
    TempDir dir{TempDir::Enter};
    int16_t number = 61, location = 142;
    EXPECT_THROW(ErrorMessage(number, location), DoorEnd);
    EXPECT_EQ(ReportedFailures(), std::vector<std::string>{"Disk full (error 61 in line 142)"});
    EXPECT_EQ(ProcessEndNotes(), "reelhous: Disk full (error 61 in line 142)\n");
    EXPECT_EQ(dir.Read("LINTEL.ERR").rfind("Lintel: ERROR #  61  in Line 142  ON ", 0), 0u);
}

TEST_F(Report, OneLineWhateverTheTextHolds) {
    ReportFailure("Error reading /bbs/\x1b[2J\r\nDOOR.SYS \x80\xe1");
    EXPECT_EQ(ReportedFailures(),
              std::vector<std::string>{"Error reading /bbs/?[2J??DOOR.SYS \xc3\x87\xc3\x9f"});
    ReportEnabled(false);
    ReportFailure("not reported");
    EXPECT_EQ(ReportedFailures().size(), 1u);
}

TEST_F(Report, StandardErrorThatIsTheCallersLineIsNeverWritten) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    int other[2];
    ASSERT_EQ(pipe(other), 0);
    int master, slave;
    char name[64];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    // The caller's line: the socket's end, and the pty by its device name.
    ReportCallerLineFd(sv[1]);
    ReportCallerLineDevice(name);
    {
        StandardErrorAs err(sv[1]);
        EXPECT_FALSE(ReportStandardErrorAllowed()) << "the same socket";
        ReportFailure("to the system log only");
    }
    EXPECT_EQ(ProcessEndNotes(), "");
    {
        int again = open(name, O_RDWR | O_NOCTTY);
        ASSERT_GE(again, 0);
        StandardErrorAs err(again);
        close(again);
        EXPECT_FALSE(ReportStandardErrorAllowed()) << "the pty, opened once more";
    }
    {
        StandardErrorAs err(other[1]);
        EXPECT_TRUE(ReportStandardErrorAllowed()) << "the BBS's own log";
        ReportFailure("for the log");
    }
    EXPECT_EQ(ProcessEndNotes(), "reelhous: for the log\n");
    {
        int devNull = open("/dev/null", O_WRONLY);
        StandardErrorAs err(devNull);
        close(devNull);
        close(2);
        EXPECT_FALSE(ReportStandardErrorAllowed()) << "closed";
    }
    for (int fd : {sv[0], sv[1], other[0], other[1], master, slave}) close(fd);
}

}  // namespace
