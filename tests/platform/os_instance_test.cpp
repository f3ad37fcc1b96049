/*
 * Checks the lock that keeps a program to one instance, and the choice of the folder that holds
 * it. The test opens the lock file itself and takes turns with the layer at holding the lock. It
 * also points XDG_RUNTIME_DIR at a folder open to everyone, which must not be chosen.
 */
#include "platform/os/os.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// flock locks belong to open files: a second open of the lock file plays the other process.
int otherHolder(const char* name) {
    // Must name the same file that the layer locks, or the two would never meet.
    std::string path = std::string(osUserRuntimeFolder()) + "/" + name + ".lock";
    return open(path.c_str(), O_RDWR | O_CREAT, 0600);
}

TEST(OsSingleInstance, RefusedWhileAnotherHoldsTheLock) {
    int other = otherHolder("TestMutex");
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(osAcquireSingleInstance("TestMutex"), 0);
    flock(other, LOCK_UN);
    EXPECT_EQ(osAcquireSingleInstance("TestMutex"), 1);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);  // now ours keeps the other out
    osReleaseSingleInstance();
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
}

TEST(OsSingleInstance, IgnoresARuntimeFolderOthersCanWrite) {
    std::string open = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/../shared";
    mkdir(open.c_str(), 0777);
    // The umask trims the mode given to mkdir, so chmod sets the full 0777.
    chmod(open.c_str(), 0777);
    std::string saved = std::getenv("XDG_RUNTIME_DIR");
    setenv("XDG_RUNTIME_DIR", open.c_str(), 1);
    std::string folder = osUserRuntimeFolder();
    // Restored before any check, so a failure leaves later tests their folder.
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    EXPECT_NE(folder, open);
    if (!folder.empty()) {
        struct stat st;
        ASSERT_EQ(stat(folder.c_str(), &st), 0);
        // No bit for group or others may be set; an empty answer is accepted too.
        EXPECT_EQ(st.st_mode & 0077, 0u);
    }
}

}  // namespace
