// One-dimensional Kalman filters for a tag's azimuth, elevation and distance.
#ifndef ANGLELIB_KALMAN_H
#define ANGLELIB_KALMAN_H

#include <Eigen/Dense>
#include <memory>

// A linear Kalman filter whose matrices stay fixed except A and dt, which set_transition replaces.
// Both init overloads reset P to P0.
class KalmanCore {
public:
    KalmanCore(double dt, const Eigen::MatrixXd& A, const Eigen::MatrixXd& C, const Eigen::MatrixXd& Q,
               const Eigen::MatrixXd& R, const Eigen::MatrixXd& P0);
    void init(double t0, const Eigen::VectorXd& x0);
    void init();
    double update(const Eigen::VectorXd& y);

    // a must have the same size as the current A, since update multiplies it with x_hat and P.
    void set_transition(const Eigen::MatrixXd& a, double step)
    {
        A = a;
        dt = step;
    }
    const Eigen::VectorXd& state() const { return x_hat; }
    const Eigen::MatrixXd& covariance() const { return P; }

private:
    Eigen::MatrixXd A, C, Q, R, P0, P, K, I;
    Eigen::VectorXd x_hat, x_hat_new;
    // t starts at t0 from init and advances by dt on each update.
    double t0 = 0, t = 0, dt = 0;
    // update calls init() itself while this is false.
    bool initialized = false;
};

class Filter1D {
public:
    virtual void Reset(double value, double time) = 0;
    virtual void Update(double value, double time) = 0;
    virtual double Value() = 0;
    virtual ~Filter1D() = default;
};

// State: value, rate and second derivative; measurement: the value.
class KalmanFilter1D : public Filter1D {
public:
    void Reset(double value, double time) override;
    void Update(double value, double time) override;
    double Value() override;

    // Null until the first Reset.
    const KalmanCore* core() const { return core_.get(); }

protected:
    // Time of the previous Update, from which the next step's length is taken.
    double last_update = 0;
    std::unique_ptr<KalmanCore> core_;
    // Update rewrites only A(0,1) and A(1,2) with the elapsed time; the rest keeps what Reset set.
    Eigen::Matrix3d A = Eigen::Matrix3d::Zero();
};

// Keeps angles continuous across +-pi by adding multiples of 2*pi.
class KalmanFilter1DArg : public KalmanFilter1D {
public:
    void Reset(double value, double time) override;
    void Update(double value, double time) override;

private:
    // The last unwrapped value fed to the filter, against which jumps of more than π are detected.
    double last_value = 0;
    // The sum of the ±2π corrections added to raw angles so far.
    double offset = 0;
};

#endif
