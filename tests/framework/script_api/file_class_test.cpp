// The script class File of the default data: a file a script leaves open is closed when the VM
// goes, so that what was written reaches the disk and its record is not lost.
#include "tests/framework/script_api/default_world.h"

namespace {

using FileClass = DefaultWorld;

TEST_F(FileClass, AFileLeftOpenIsClosedWithItsValuesWhenTheGameEnds) {
    EXPECT_EQ(probe("File f = new File(\"left.sav\"); if (f.open(1) == 0) out(\"no\"); f.write(7); f.write(2.5);"), "");
    stopWorld();
    const std::string saved = readWholeFile("left.sav");
    ASSERT_GE(saved.size(), 16u);
    EXPECT_EQ(saved.substr(0, 4), "SDAT");
    EXPECT_EQ(saved.substr(8, 4), std::string("\x07\0\0\0", 4));
    EXPECT_GT(saved.size(), 16u) << "header and values only: the directory of a closed file is missing";
}

}  // namespace
