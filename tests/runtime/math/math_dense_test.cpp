/*
 * Checks the owning float arrays behind a matrix and a vector: creation, resizing, destruction,
 * moves, simple arithmetic and range copies. Both hold a raw pointer with their sizes, and an
 * empty one is a null pointer with sizes of 0. Many checks compare the pointer itself, to tell an
 * array that was kept or handed over from a new one.
 */
#include "runtime/math/dense.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

namespace {

// A plain copy would leave two owners of one array, so copying must not compile; ownership can
// only be moved.
static_assert(!std::is_copy_constructible_v<DenseMatrix> && !std::is_copy_assignable_v<DenseMatrix>);
static_assert(!std::is_copy_constructible_v<DenseVector> && !std::is_copy_assignable_v<DenseVector>);

// Gives each element its own value while there are at most ten columns: with base 1, row 1 column
// 2 holds 1 + 10 + 2 = 13.
void fill(DenseMatrix& m, float base) {
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c) m.at(r, c) = base + float(r * 10 + c);
}

TEST(DenseMatrix, CreateGivesAZeroedArrayAndFreesTheOldOne) {
    DenseMatrix m;
    m.create(3, 4);
    ASSERT_NE(m.data, nullptr);
    EXPECT_EQ(m.rows, 3);
    EXPECT_EQ(m.cols, 4);
    for (int k = 0; k < 12; ++k) EXPECT_EQ(m.data[k], 0.0f);
    m.at(2, 3) = 5;
    // Row 2, column 3 of four columns is element 2 x 4 + 3 = 11.
    EXPECT_EQ(m.data[11], 5.0f);  // row-major
    m.create(2, 2);  // the leak checker fails the run if the 3x4 array is lost
    EXPECT_EQ(m.rows, 2);
    EXPECT_EQ(m.cols, 2);
    m.destroy();
    EXPECT_EQ(m.data, nullptr);
    EXPECT_EQ(m.rows, 0);
    EXPECT_EQ(m.cols, 0);
    // Destroying an empty matrix again must do nothing.
    m.destroy();
}

TEST(DenseMatrix, EmptyOrNegativeSizesGiveAnEmptyMatrix) {
    const int sizes[][2] = {{0, 5}, {5, 0}, {-1, 3}, {3, -2}};
    for (const auto& s : sizes) {
        DenseMatrix m;
        // The matrix has an array first, so a bad size is seen to drop the old contents and not
        // just to refuse the new ones.
        m.create(4, 4);
        m.create(s[0], s[1]);
        EXPECT_EQ(m.data, nullptr) << s[0] << "x" << s[1];
        EXPECT_EQ(m.rows, 0);
        EXPECT_EQ(m.cols, 0);
    }
}

TEST(DenseMatrix, ResizeKeepsTheArrayOnlyWhenBothSizesMatch) {
    DenseMatrix m;
    m.resize(2, 3);
    fill(m, 1);
    float* before = m.data;
    m.resize(2, 3);
    EXPECT_EQ(m.data, before);
    EXPECT_EQ(m.at(1, 2), 13.0f);
    // Both shapes hold six floats, yet the contents are cleared. If the array were reused as it
    // was, element (1, 1) would be the old value 11.
    m.resize(3, 2);  // same count, other shape
    EXPECT_EQ(m.rows, 3);
    EXPECT_EQ(m.cols, 2);
    EXPECT_EQ(m.at(1, 1), 0.0f);
    m.resize(3, 5);
    EXPECT_EQ(m.cols, 5);
}

TEST(DenseMatrix, SubtractAndNegate) {
    DenseMatrix a, b;
    a.create(2, 3);
    b.create(2, 3);
    fill(a, 5);
    fill(b, 1);
    a.subtract(b);
    // The row and column parts are equal in both matrices and cancel, leaving 5 - 1 = 4
    // everywhere.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(a.data[k], 4.0f);
    a.negate();
    for (int k = 0; k < 6; ++k) EXPECT_EQ(a.data[k], -4.0f);

    DenseMatrix other;
    other.create(3, 2);
    fill(other, 100);
    a.subtract(other);  // shapes differ: unchanged
    for (int k = 0; k < 6; ++k) EXPECT_EQ(a.data[k], -4.0f);
}

TEST(DenseMatrix, MoveHandsTheArrayOver) {
    DenseMatrix a;
    a.create(2, 2);
    float* data = a.data;
    DenseMatrix b(std::move(a));
    EXPECT_EQ(b.data, data);
    EXPECT_EQ(b.rows, 2);
    EXPECT_EQ(a.data, nullptr);  // a moved-from array is empty
    EXPECT_EQ(a.rows, 0);
    DenseMatrix c;
    c.create(5, 5);
    // The target already owns a 5x5 array, which the assignment has to release before or while it
    // takes over the other one.
    c = std::move(b);
    EXPECT_EQ(c.data, data);
    EXPECT_EQ(c.cols, 2);
}

TEST(DenseVector, CreateResizeDestroy) {
    DenseVector v;
    v.create(4);
    ASSERT_NE(v.data, nullptr);
    EXPECT_EQ(v.count, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v.at(i), 0.0f);
    v.at(3) = 2;
    float* before = v.data;
    v.resize(4);
    EXPECT_EQ(v.data, before);
    EXPECT_EQ(v.at(3), 2.0f);
    v.create(6);
    EXPECT_EQ(v.count, 6);
    v.resize(2);
    EXPECT_EQ(v.count, 2);
    EXPECT_EQ(v.at(1), 0.0f);
    v.create(0);
    EXPECT_EQ(v.data, nullptr);
    EXPECT_EQ(v.count, 0);
    v.create(3);
    DenseVector w(std::move(v));
    EXPECT_EQ(w.count, 3);
    EXPECT_EQ(v.data, nullptr);  // a moved-from array is empty
}

TEST(DenseVector, CopyRangeCopiesInsideBothArraysOnly) {
    DenseVector src, dst;
    src.create(5);
    dst.create(6);
    for (int i = 0; i < 5; ++i) src.at(i) = float(i + 1);
    // Takes three elements from index 1 of the source, 2, 3 and 4, and puts them at index 2 of the
    // target.
    dst.copyRange(src, 1, 3, 2);
    const float expect[] = {0, 0, 2, 3, 4, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(dst.at(i), expect[i]) << i;

    struct Bad { int srcStart, n, dstStart; };
    // A range that leaves either array is refused whole, not trimmed: {3, 3, 0} would end at 6 of
    // 5. With a start of 0x7fffffff, adding the count overflows an int, so a check by plain
    // addition would fail.
    const Bad bad[] = {{3, 3, 0}, {0, 3, 4}, {-1, 2, 0}, {0, 2, -1}, {0, 7, 0}, {0x7fffffff, 2, 0}, {0, -2, 0}};
    for (const Bad& b : bad) {
        dst.copyRange(src, b.srcStart, b.n, b.dstStart);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(dst.at(i), expect[i]) << b.srcStart << " " << b.n << " " << b.dstStart;
    }

    // Copying upward element by element would spread the first value and give 1, 1, 1, 1, 1.
    src.copyRange(src, 0, 4, 1);  // overlapping, within one array
    const float shifted[] = {1, 1, 2, 3, 4};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(src.at(i), shifted[i]) << i;
}

}  // namespace
