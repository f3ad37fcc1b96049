// DenseMatrix and DenseVector: the physics solver's heap arrays of floats. Each owns its array:
// copies are not allowed, moves hand the array over, and the destructor frees it. New arrays are
// zero-filled; an allocation that fails, or a size of 0 or less, leaves an empty array (sizes 0,
// data null).
#pragma once

struct DenseMatrix {
    int rows = 0;
    int cols = 0;
    float* data = nullptr;  // rows x cols, row-major

    DenseMatrix() = default;
    ~DenseMatrix();
    DenseMatrix(const DenseMatrix&) = delete;
    DenseMatrix& operator=(const DenseMatrix&) = delete;
    DenseMatrix(DenseMatrix&& o) noexcept;
    DenseMatrix& operator=(DenseMatrix&& o) noexcept;

    float at(int r, int c) const { return data[r * cols + c]; }
    float& at(int r, int c) { return data[r * cols + c]; }

    // A new array of r x c floats; a previous array is freed.
    void create(int r, int c);
    void destroy();
    // Makes a new array (contents lost) only when either size changes.
    void resize(int r, int c);
    // this -= o element-wise; nothing happens when the sizes differ.
    void subtract(const DenseMatrix& o);
    void negate();
};

struct DenseVector {
    int count = 0;
    float* data = nullptr;

    DenseVector() = default;
    ~DenseVector();
    DenseVector(const DenseVector&) = delete;
    DenseVector& operator=(const DenseVector&) = delete;
    DenseVector(DenseVector&& o) noexcept;
    DenseVector& operator=(DenseVector&& o) noexcept;

    float at(int i) const { return data[i]; }
    float& at(int i) { return data[i]; }

    // A new array of n floats; a previous array is freed.
    void create(int n);
    void destroy();
    // Makes a new array (contents lost) only when n changes.
    void resize(int n);
    // Copies src[srcStart, srcStart + n) to this[dstStart, ...); src may be this and the ranges may
    // overlap. Nothing is copied when either range falls outside its array.
    void copyRange(const DenseVector& src, int srcStart, int n, int dstStart);
};
