#pragma once
// The HTML parser (gumbo), bound on its first call.
#include <gumbo.h>

namespace zd {

// The parser's default options, read from the library (opened first, once). Throws StateError
// when the library cannot be opened.
const GumboOptions &gumboDefaultOptions();

} // namespace zd
