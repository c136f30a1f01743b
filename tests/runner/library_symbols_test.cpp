// Functions of a C library bound at run time: a missing library or function makes the whole
// library unusable, and says which.
#include "abi/library_symbols.h"

#include <gtest/gtest.h>

#include <cstring>

using zd::LibrarySymbols;

TEST(LibrarySymbols, AllFunctionsOrNone) {
    {
        // Each block opens its own handle, so a failed bind in one cannot make another unusable.
        LibrarySymbols libc("libc.so.6");
        decltype(&std::strlen) length = nullptr;
        libc.bind(length, "strlen");
        ASSERT_TRUE(libc.usable()) << libc.error();
        EXPECT_TRUE(libc.error().empty());
        EXPECT_EQ(length("four"), 4u);
    }
    {
        LibrarySymbols libc("libc.so.6");
        decltype(&std::strlen) length = nullptr;
        void (*missing)() = nullptr;
        libc.bind(length, "strlen");
        // The strlen bind just before succeeds, so this shows that one missing function is enough
        // to make the whole library unusable, whatever else was found.
        libc.bind(missing, "zd_no_such_function");
        EXPECT_FALSE(libc.usable());
        EXPECT_EQ(missing, nullptr);
        EXPECT_NE(libc.error().find("zd_no_such_function"), std::string::npos) << libc.error();
    }
    {
        LibrarySymbols none("libzd-no-such-library.so.1");
        // Starts out non-null, so the null check below proves that a failed bind clears the
        // pointer instead of leaving it as it was.
        decltype(&std::strlen) length = &std::strlen;
        none.bind(length, "strlen");
        EXPECT_FALSE(none.usable());
        EXPECT_EQ(length, nullptr);
        EXPECT_NE(none.error().find("libzd-no-such-library"), std::string::npos) << none.error();
    }
}
