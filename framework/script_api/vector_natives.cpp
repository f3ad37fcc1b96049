// Vector3 and Ypr: the vector maths of the script value classes, read and written by field name.
#include "framework/script_api/script_api.h"
#include "runtime/math/matrix.h"

#include <cmath>

namespace {

Matrix34 rotationOf(const Ypr& o) {
    Matrix34 m;
    m.fromYpr(o);
    return m;
}

}  // namespace

NativeResult nativeVector3FromYpr(CallInfo* call) {
    Instance* self = nullptr;
    Instance* orientation = nullptr;
    call->parseParameters(&self, &orientation);
    // The direction an orientation looks in: the negated third column of its rotation.
    Vector3 forward;
    rotationOf(readYpr(orientation)).getColumn(2, forward);
    // The parameters are parsed even when self is null; then just the write is skipped.
    if (self) writeVector3(self, Vector3{-forward.x, -forward.y, -forward.z});
    return NativeResult();
}

NativeResult nativeVector3RotateYpr(CallInfo* call) {
    Instance* self = nullptr;
    Instance* orientation = nullptr;
    call->parseParameters(&self, &orientation);
    if (!self) return NativeResult();
    Vector3 v = readVector3(self);
    // The rotation works on the local copy v, so the script object keeps its old fields until
    // writeVector3 stores the finished vector.
    v.rotate(rotationOf(readYpr(orientation)), v);
    writeVector3(self, v);
    return NativeResult();
}

NativeResult nativeVector3RotateAxis(CallInfo* call) {
    Instance* self = nullptr;
    Instance* axis = nullptr;
    float angle = 0.0f;
    call->parseParameters(&self, &axis, &angle);
    if (!self) return NativeResult();
    Vector3 a = readVector3(axis);
    Matrix34 m;
    m.identity();
    m.fromAxisAngle(a.x, a.y, a.z, angle);
    Vector3 v = readVector3(self);
    v.rotate(m, v);
    writeVector3(self, v);
    return NativeResult();
}

NativeResult nativeVector3Length(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    Vector3 v = readVector3(self);
    // The squares are summed before the root is taken: (2, 3, 6) gives 4 + 9 + 36 = 49, so the
    // length is 7.
    return NativeResult(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
}

NativeResult nativeVector3Normalize(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    if (!self) return NativeResult();
    Vector3 v = readVector3(self);
    float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector has no direction, and scaling it by 1 / 0 would turn its fields into NaN, so
    // it is written back as it was. Otherwise (3, 0, 4) has length 5 and inverse 0.2, and becomes
    // (0.6, 0, 0.8).
    if (length != 0.0f) {
        float inverse = 1.0f / length;
        v = Vector3{v.x * inverse, v.y * inverse, v.z * inverse};
    }
    writeVector3(self, v);
    return NativeResult();
}

NativeResult nativeVector3Distance(CallInfo* call) {
    Instance* self = nullptr;
    Instance* other = nullptr;
    call->parseParameters(&self, &other);
    Vector3 a = readVector3(self), b = readVector3(other);
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    // Squaring drops the signs, so swapping the two points changes nothing: (1, 2, 3) and (4, 6,
    // 3) differ by -3, -4 and 0, which gives 5.
    return NativeResult(std::sqrt(dx * dx + dy * dy + dz * dz));
}

NativeResult nativeYprFromVector3(CallInfo* call) {
    Instance* self = nullptr;
    Instance* direction = nullptr;
    call->parseParameters(&self, &direction);
    Ypr o;
    o.fromDirection(readVector3(direction));
    if (self) writeYpr(self, o);
    return NativeResult();
}

NativeResult nativeYprMul(CallInfo* call) {
    Instance* self = nullptr;
    Instance* other = nullptr;
    call->parseParameters(&self, &other);
    if (!self) return NativeResult();
    // The argument's rotation applied after this one: B A.
    Matrix34 ba;
    // Rotations do not commute, so the order of the factors matters. Both operands are turned into
    // matrices before self is written, so passing the same object twice gives its rotation applied
    // twice.
    ba.setProduct(rotationOf(readYpr(other)), rotationOf(readYpr(self)));
    Ypr o;
    o.fromMatrix(ba);
    writeYpr(self, o);
    return NativeResult();
}
