// A library for the first-call binding tests: functions whose arguments travel in every kind
// of place the calling convention has (integer and vector registers, the stack, a variadic
// list, a returned structure), a C++ function that throws, and a data object.
#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <string>

#define PROBE_API extern "C" __attribute__((visibility("default")))

struct ProbeBig {
    long values[6];
};

PROBE_API long probe_integers(long a, long b, long c, long d, long e, long f, long g, long h, long i, long j) {
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h + 9 * i + 10 * j;
}

PROBE_API double probe_reals(double a, float b, double c, double d, double e, double f, double g, double h, double i,
                             double j, int k) {
    return a + 2 * double(b) + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h + 9 * i + 10 * j + 11 * k;
}

PROBE_API int probe_format(char *out, size_t size, const char *format, ...) {
    va_list list;
    va_start(list, format);
    const int n = std::vsnprintf(out, size, format, list);
    va_end(list);
    return n;
}

PROBE_API ProbeBig probe_big(long seed) {
    ProbeBig big{};
    for (int k = 0; k < 6; ++k)
        big.values[k] = seed * (k + 1);
    return big;
}

PROBE_API long probe_add(long a, long b) { return a + b; }

PROBE_API const char probe_label[] = "first-call probe";

namespace probe {

__attribute__((visibility("default"))) std::string greet(const std::string &name, int times) {
    if (times < 0)
        throw std::invalid_argument("negative count for " + name);
    std::string out;
    for (int k = 0; k < times; ++k)
        out += "hello " + name + ";";
    return out;
}

} // namespace probe
