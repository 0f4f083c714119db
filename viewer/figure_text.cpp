#include "viewer/figure_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kSignificant = 4;
// A float has at most 112 significant decimal digits (its smallest
// subnormal), so this many digits are its exact expansion and the digit
// after the fourth is never itself the result of a rounding.
constexpr int kExactDigits = 120;

// Writes the non-negative `value` with at least `width` digits (zeros in
// front) and returns the end.
char* PutDecimal(char* p, int value, int width) {
    char reversed[12];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count < width)
        reversed[count++] = '0';
    while (count > 0)
        *p++ = reversed[--count];
    return p;
}

} // namespace

void FormatFigure(float figure, char* out, std::size_t size) {
    char text[32];
    if (std::isnan(figure)) {
        std::snprintf(out, size, "nan");
        return;
    }
    if (std::isinf(figure)) {
        std::snprintf(out, size, figure < 0 ? "-inf" : "inf");
        return;
    }
    if (figure == 0) {
        std::snprintf(out, size, "0.");
        return;
    }

    char exact[kExactDigits + 16];
    double magnitude = std::fabs(static_cast<double>(figure));
    std::snprintf(exact, sizeof exact, "%.*e", kExactDigits, magnitude);
    // exact = "d.ddd...de+XX": the first digit, the point, the rest.
    int exponent = std::atoi(std::strchr(exact, 'e') + 1);
    int n = exact[0] - '0';
    for (int i = 2; i < kSignificant + 1; ++i)
        n = n * 10 + (exact[i] - '0');
    // Half a unit of the last digit rounds up, away from zero.
    if (exact[kSignificant + 1] >= '5')
        ++n;

    char* p = text;
    if (figure < 0)
        *p++ = '-';
    if (exponent >= -1 && exponent <= 3) {
        // Fixed point with 3 - e decimals; the exponent is the exact
        // figure's, so 9999.7 becomes "10000" rather than an exponent form.
        int decimals = 3 - exponent;
        int scale = 1;
        for (int i = 0; i < decimals; ++i)
            scale *= 10;
        p = PutDecimal(p, n / scale, 1);
        if (decimals > 0) {
            *p++ = '.';
            p = PutDecimal(p, n % scale, decimals);
            while (p[-1] == '0')
                --p;
        }
    } else {
        if (n == 10000) { // 9.9996e-2 rounds to 1.000e-1
            n = 1000;
            ++exponent;
        }
        p = PutDecimal(p, n / 1000, 1);
        *p++ = '.';
        p = PutDecimal(p, n % 1000, 3);
        while (p[-1] == '0')
            --p;
        *p++ = 'e';
        *p++ = exponent < 0 ? '-' : '+';
        p = PutDecimal(p, exponent < 0 ? -exponent : exponent, 3);
    }
    *p = '\0';
    std::snprintf(out, size, "%s", text);
}
