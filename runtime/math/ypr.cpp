#include "runtime/math/ypr.h"

#include "runtime/math/matrix.h"
#include "runtime/math/vector.h"

#include <cmath>
#include <numbers>

// With M = Ry(y) Rx(p) Rz(r): column 2 is cos p (sin y, ., cos y) and row 1 is
// (cos p sin r, cos p cos r, -sin p), so yaw and roll come from those pairs and pitch from -m12
// against |cos p| = |row 1, columns 0 and 1|. (Scaling -m12 and m11 by cos r instead loses the
// pitch when m11 is exactly 0 at a roll of +-pi/2.)
void Ypr::fromMatrix(const Matrix34& m) {
    double m00 = m.at(0, 0), m01 = m.at(0, 1), m02 = m.at(0, 2);
    double m10 = m.at(1, 0), m11 = m.at(1, 1), m12 = m.at(1, 2);
    double m22 = m.at(2, 2);
    if (m02 == 0.0 && m22 == 0.0) {
        // cos p is 0: row 0 is (cos(y - r sin p), sin p sin(y - r sin p), 0); put it all in yaw.
        double sp = m12 <= 0.0 ? 1.0 : -1.0;
        y = static_cast<float>(std::atan2(sp * m01, m00));
        p = static_cast<float>(sp * std::numbers::pi / 2.0);
        r = 0.0f;
        return;
    }
    y = static_cast<float>(std::atan2(m02, m22));
    r = static_cast<float>(std::atan2(m10, m11));
    p = static_cast<float>(std::atan2(-m12, std::hypot(m10, m11)));
}

void Ypr::fromDirection(const Vector3& d) {
    r = 0.0f;
    if (d.x != 0.0f || d.z != 0.0f) {
        double dx = d.x, dz = d.z;
        y = static_cast<float>(std::atan2(-dx, -dz));
        p = static_cast<float>(std::atan2(double(d.y), std::sqrt(dx * dx + dz * dz)));
        return;
    }
    y = 0.0f;
    p = static_cast<float>((d.y > 0.0f ? 0.5 : -0.5) * std::numbers::pi);
}
