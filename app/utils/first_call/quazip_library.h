#pragma once
// The ZIP archive library, bound on its first call (zd_first_call_quazip). Code that reads or
// writes an archive asks for it first: requireFirstCallLibrary(ZD_FIRST_CALL_LIBRARY(quazip), ...).
#include "utils/first_call/require_library.h"

ZD_DECLARE_FIRST_CALL_LIBRARY(quazip);
