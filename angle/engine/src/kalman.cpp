// One-dimensional Kalman filters.
#include "kalman.h"

#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;
const double kStep = (double)(1.0f / 15.0f);  // 1/15 s as single precision
const double kQ = (double)0.05f;
const double kP = (double)0.1f;
}  // namespace

KalmanCore::KalmanCore(double dt_, const Eigen::MatrixXd& A_, const Eigen::MatrixXd& C_,
                       const Eigen::MatrixXd& Q_, const Eigen::MatrixXd& R_, const Eigen::MatrixXd& P0_)
    : A(A_), C(C_), Q(Q_), R(R_), P0(P0_), dt(dt_)
{
    const auto n = A.rows();
    I = Eigen::MatrixXd::Identity(n, n);
    x_hat = Eigen::VectorXd::Zero(n);
    x_hat_new = Eigen::VectorXd::Zero(n);
    P = P0;
}

void KalmanCore::init(double t0_, const Eigen::VectorXd& x0)
{
    x_hat = x0;
    P = P0;
    t0 = t = t0_;
    initialized = true;
}

void KalmanCore::init()
{
    x_hat.setZero();
    P = P0;
    t0 = t = 0;
    initialized = true;
}

// Predicts with A and Q, then corrects with the measurement y through the gain K. If init was
// never called, it first starts from a zero state and P0. The returned t grows by dt on each call,
// so it counts steps of dt rather than measured time.
double KalmanCore::update(const Eigen::VectorXd& y)
{
    if (!initialized)
        init();
    x_hat_new = A * x_hat;
    P = A * P * A.transpose() + Q;
    // The bracketed term is the innovation covariance; for KalmanFilter1D it is 1×1, so the
    // inverse is a single division.
    K = P * C.transpose() * (C * P * C.transpose() + R).inverse();
    x_hat_new += K * (y - C * x_hat_new);
    P = (I - K * C) * P;
    x_hat = x_hat_new;
    t += dt;
    return t;
}

void KalmanFilter1D::Reset(double value, double time)
{
    // The off-diagonal kStep entries only serve until the first Update, which overwrites them with
    // the elapsed time.
    A << 1, kStep, 0, 0, 1, kStep, 0, 0, 1;
    Eigen::MatrixXd C(1, 3);
    C << 1, 0, 0;
    Eigen::MatrixXd Q(3, 3);
    Q << kQ, kQ, 0, kQ, kQ, 0, 0, 0, 0;
    Eigen::MatrixXd R(1, 1);
    R << 5;
    Eigen::MatrixXd P0(3, 3);
    P0 << kP, kP, kP, kP, 10000, 10, kP, 10, 100;
    // core_ stays null until the first Reset, so Update and Value need Reset to be called before
    // them.
    core_ = std::make_unique<KalmanCore>(kStep, A, C, Q, R, P0);
    core_->init(time, Eigen::Vector3d(value, 0, 0));
}

void KalmanFilter1D::Update(double value, double time)
{
    // Reset does not touch last_update. The first step after a Reset therefore spans from the
    // previous Update's time, or from 0 if there was none.
    const double d = time - last_update;
    A(0, 1) = d;
    A(1, 2) = d;
    core_->set_transition(A, d);
    Eigen::VectorXd y(1);
    y << value;
    core_->update(y);
    last_update = time;
}

double KalmanFilter1D::Value()
{
    return core_->state()[0];
}

void KalmanFilter1DArg::Reset(double value, double time)
{
    last_value = value;
    offset = 0;
    KalmanFilter1D::Reset(value, time);
}

void KalmanFilter1DArg::Update(double value, double time)
{
    // Past 1000π (500 turns) of unwrapping, the filter restarts at the raw value with offset 0
    // before this value is processed.
    if (std::fabs(offset) > 1000 * kPi)
        Reset(value, time);
    double u = value + offset;
    // Example: last_value 3.0 and value -3.0 give u - last_value = -6.0 < -π. The offset then
    // gains 2π and u becomes about 3.283, which continues smoothly.
    if (u - last_value > kPi) {
        offset -= 2 * kPi;
        u -= 2 * kPi;
    } else if (u - last_value < -kPi) {
        offset += 2 * kPi;
        u += 2 * kPi;
    }
    last_value = u;
    KalmanFilter1D::Update(u, time);
}
