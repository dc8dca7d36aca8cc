#pragma once
// The two chaotic systems behind the LFO's LORENZ and ROSSLER shapes and the Runge-Kutta step that
// advances them. Plain arithmetic (no fused operations), so every build renders the same.

namespace vn::chaos_detail {

struct Lorenz {
    // dx = 10 (y - x), dy = x (28 - z) - y, dz = x y - (8/3) z
    static void derive(double x, double y, double z, double& dx, double& dy, double& dz) {
        dx = 10.0 * (y - x);
        dy = x * (28.0 - z) - y;
        dz = x * y - (8.0 / 3.0) * z;
    }
};

struct Rossler {
    // dx = -y - z, dy = x + 0.2 y, dz = 0.2 + z (x - 5.7)
    static void derive(double x, double y, double z, double& dx, double& dy, double& dz) {
        dx = -y - z;
        dy = x + 0.2 * y;
        dz = 0.2 + z * (x - 5.7);
    }
};

// One classic fourth-order Runge-Kutta step of length h: state += h (k1 + 2 k2 + 2 k3 + k4) / 6.
template <class System>
inline void rk4Step(double& x, double& y, double& z, double h) {
    double ax, ay, az, bx, by, bz, cx, cy, cz, dx, dy, dz;
    System::derive(x, y, z, ax, ay, az);
    System::derive(x + 0.5 * h * ax, y + 0.5 * h * ay, z + 0.5 * h * az, bx, by, bz);
    System::derive(x + 0.5 * h * bx, y + 0.5 * h * by, z + 0.5 * h * bz, cx, cy, cz);
    System::derive(x + h * cx, y + h * cy, z + h * cz, dx, dy, dz);
    x += h * (ax + 2.0 * bx + 2.0 * cx + dx) / 6.0;
    y += h * (ay + 2.0 * by + 2.0 * cy + dy) / 6.0;
    z += h * (az + 2.0 * bz + 2.0 * cz + dz) / 6.0;
}

}  // namespace vn::chaos_detail
