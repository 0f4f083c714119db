#include "viewer/figure_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

struct FigureCase {
    float figure;
    const char* text;
};

TEST(FigureText, WritesFourSignificantDigitsInTheFormOfGcvt) {
    const FigureCase cases[] = {
        // The forms of the documented table.
        {60, "60."},
        {75.5f, "75.5"},
        {1000, "1000"},
        {0.5f, "0.5"},
        {0, "0."},
        {12500, "1.25e+004"},
        {0.05f, "5.e-002"},
        // Fixed point from 0.1 to just below 10000, rounded to 4 digits.
        {32, "32."},
        {1234.4f, "1234"},
        {123.456f, "123.5"},
        {0.12345f, "0.1235"}, // the float lies just above the half
        {33.333333f, "33.33"},
        {1000.5f, "1001"}, // an exact half rounds away from zero
        // Rounding that carries into the next power of ten keeps the form
        // that the exact figure's exponent chose.
        {9999.7f, "10000"},
        {99.996f, "100."},
        {9.9996f, "10."},
        {0.99996f, "1."},
        {0.099996f, "1.e-001"},
        {99999.5f, "1.e+005"},
        // Exponent form outside 0.1 ... 10000.
        {123456, "1.235e+005"},
        {0.001f, "1.e-003"},
        {0.0123f, "1.23e-002"},
        {3e38f, "3.e+038"},
        {-3.5f, "-3.5"},
    };
    for (const FigureCase& c : cases) {
        char text[100];
        std::memset(text, 'x', sizeof text);
        FormatFigure(c.figure, text, sizeof text);
        EXPECT_STREQ(text, c.text) << "figure " << c.figure;
    }
}

// Every figure from 0.001 to 10^6 reads back within half a unit of its
// fourth digit and fits the figure's buffer with room to spare.
TEST(FigureText, ReadsBackWithinHalfAUnitOfTheFourthDigit) {
    for (float f = 0.001f; f < 1e6f; f *= 1.0137f) {
        char text[100];
        FormatFigure(f, text, sizeof text);
        ASSERT_LE(std::strlen(text), 11u) << text;
        double back = std::strtod(text, nullptr);
        double unit = std::pow(10.0, std::floor(std::log10(static_cast<double>(f))) - 3);
        EXPECT_LE(std::fabs(back - f), unit / 2 * (1 + 1e-9)) << f << " -> " << text;
    }
}

TEST(FigureText, CutsTheTextToTheBuffer) {
    char text[4];
    FormatFigure(12500, text, sizeof text);
    EXPECT_STREQ(text, "1.2");
}

} // namespace
