/*
 * Manages the heap float arrays behind the solver's matrix and vector, and does element-wise work
 * on them. New arrays come from allocate by way of create, and destroy releases them. Sizes are
 * non-zero only while data points at an array, so loops bounded by the sizes do nothing on an
 * empty object.
 */
#include "runtime/math/dense.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// calloc checks the size product for overflow and zero-fills.
float* allocate(int a, int b) {
    // Has to come before the casts: a count of -1 turned into size_t would ask for an enormous
    // block.
    if (a <= 0 || b <= 0) return nullptr;
    return static_cast<float*>(std::calloc(static_cast<std::size_t>(a) * static_cast<std::size_t>(b), sizeof(float)));
}

}  // namespace

DenseMatrix::~DenseMatrix() { destroy(); }

DenseMatrix::DenseMatrix(DenseMatrix&& o) noexcept
    : rows(std::exchange(o.rows, 0)), cols(std::exchange(o.cols, 0)), data(std::exchange(o.data, nullptr)) {}

DenseMatrix& DenseMatrix::operator=(DenseMatrix&& o) noexcept {
    // Without this test a self-move would free the array and then hand over the emptied fields.
    if (this != &o) {
        destroy();
        rows = std::exchange(o.rows, 0);
        cols = std::exchange(o.cols, 0);
        data = std::exchange(o.data, nullptr);
    }
    return *this;
}

void DenseMatrix::create(int r, int c) {
    destroy();
    data = allocate(r, c);
    // destroy has already set the sizes to 0, so leaving here keeps them in step with the null
    // data.
    if (!data) return;
    rows = r;
    cols = c;
}

void DenseMatrix::destroy() {
    std::free(data);
    data = nullptr;
    rows = cols = 0;
}

void DenseMatrix::resize(int r, int c) {
    // Equal sizes keep the old contents, so a caller that wants zeros has to clear them itself.
    if (r == rows && c == cols) return;
    create(r, c);
}

void DenseMatrix::subtract(const DenseMatrix& o) {
    if (o.rows != rows || o.cols != cols) return;
    std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<float>(double(data[i]) - o.data[i]);
}

void DenseMatrix::negate() {
    std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    for (std::size_t i = 0; i < n; ++i) data[i] = -data[i];
}

DenseVector::~DenseVector() { destroy(); }

DenseVector::DenseVector(DenseVector&& o) noexcept
    : count(std::exchange(o.count, 0)), data(std::exchange(o.data, nullptr)) {}

DenseVector& DenseVector::operator=(DenseVector&& o) noexcept {
    if (this != &o) {
        destroy();
        count = std::exchange(o.count, 0);
        data = std::exchange(o.data, nullptr);
    }
    return *this;
}

void DenseVector::create(int n) {
    destroy();
    data = allocate(n, 1);
    if (data) count = n;
}

void DenseVector::destroy() {
    std::free(data);
    data = nullptr;
    count = 0;
}

void DenseVector::resize(int n) {
    if (n == count) return;
    create(n);
}

void DenseVector::copyRange(const DenseVector& src, int srcStart, int n, int dstStart) {
    if (srcStart < 0 || dstStart < 0 || n <= 0) return;
    // The sums are 64-bit so that a start near the int limit cannot wrap. With 10 elements, start
    // 8 and n 3 reach 11, and the whole copy is dropped, not clipped.
    if (std::int64_t(srcStart) + n > src.count || std::int64_t(dstStart) + n > count) return;
    std::memmove(data + dstStart, src.data + srcStart, static_cast<std::size_t>(n) * sizeof(float));
}
