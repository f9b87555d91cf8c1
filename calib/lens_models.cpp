/*
 * Maps a double-fisheye lens model code, the video flag and the consumer to a curve, a parallax
 * mode, a radius-factor variant and an offset added to fRatio. Codes not listed fall back to C6
 * with uniform parallax.
 */
#include "calib/lens_models.h"

namespace kv {

LensModel LensModelFor(int code, bool flag, LensConsumer consumer) {
  using C = LensCurveId;
  using P = ParallaxMode;
  constexpr auto A = RadiusFactorVariant::A;
  constexpr auto B = RadiusFactorVariant::B;
  // Codes whose base is fRatio with the flag and fRatio - 0.003 without.
  const float lessWithoutFlag = flag ? 0.0f : -0.003f;
  switch (code) {
    case 2: return {C::C1, P::Uniform, A, 0.0f};
    case 3: return {C::C2, P::Uniform, A, -0.003f};
    case 4: return {C::C3, P::Uniform, A, 0.0f};
    case 5: return {C::C4, P::Uniform, A, 0.0f};
    case 300:
    case 301: return {C::C3, P::NearFar, A, flag ? 0.003f : 0.0f};
    case 302:
    case 303: return {C::C3, P::Uniform, A, 0.0f};
    case 400:
    case 700:
    case 701:
    case 1300: return {C::C3, P::NearFar, A, lessWithoutFlag};
    case 401:
    case 1301: return {C::C3, P::NearFar, flag ? B : A, lessWithoutFlag};
    case 702: return {C::C5, P::Uniform, A, 0.0f};
    case 703: {
      // Variant B applies here only when the stitcher asks with the flag set.
      const bool b = flag && consumer == LensConsumer::Stitcher;
      return {C::C3, P::NearFar, b ? B : A, lessWithoutFlag};
    }
    case 1000: return {C::C3, P::VerticalOffset, A, -0.004f};
    case 1001: return {C::C3, P::VerticalOffset, A, 0.0f};
    case 1002: return {C::C6, P::VerticalOffset, A, 0.0f};
    case 1600:
    case 2500:
    case 2501: return {C::C3, P::Uniform, A, 0.0f};
    case 1901: return {C::C7, P::Uniform, A, 0.0f};
    case 2200: return {C::C8, P::Uniform, A, 0.0f};
    case 2202: return {C::C6, P::NearFar, A, 0.0f};
    default: return {C::C6, P::Uniform, A, 0.0f};
  }
}

// Codes without a special baseline get 12.5.
double ParallaxBaseline(int code) {
  if (code == 401 || code == 1301) return 14.0;
  if (code == 703) return -12.0;
  return 12.5;
}

}  // namespace kv
