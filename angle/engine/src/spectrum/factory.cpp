// Estimator factory.
#include "factory.h"

namespace Spectrum {

std::unique_ptr<AngleSpectrum> make_estimator(const EstimatorChoice&)
{
    // The estimators are not part of the engine yet.
    return nullptr;
}

}  // namespace Spectrum
