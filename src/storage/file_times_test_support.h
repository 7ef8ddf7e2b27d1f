#pragma once

// File-time helpers for the cache tests, which put a file's old times back to see that a changed
// file is still noticed. Only test files include this.

#include <filesystem>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vd::test_support {

/** Sets a file's access and modification times. */
inline void set_modified(std::filesystem::path const& path, struct timespec when)
{
    struct timespec times[2] = { when, when };
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

/** A file's modification time. */
inline struct timespec modified_of(std::filesystem::path const& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mtim;
}

}
