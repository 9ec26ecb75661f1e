// main of every test program. Under Wine stdout is a pipe: unbuffered, nothing is lost when a
// program is stopped at its time limit.
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
