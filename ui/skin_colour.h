#pragma once
// The process-wide skin colour adjustment every skinned picture is drawn through:
// brightness offsets added to the colour, then a saturation matrix with the
// luminance weights 0.3086, 0.6094 and 0.0820. The defaults leave pictures unchanged.
#include <QImage>

namespace kv {

struct SkinColour {
  float saturation = 1.0f;
  float base = 0.0f;  // added to all three channels (0..1 of full scale)
  float red = 0.0f;
  float green = 0.0f;
  float blue = 0.0f;
  bool IsIdentity() const {
    return saturation == 1.0f && base == 0.0f && red == 0.0f && green == 0.0f && blue == 0.0f;
  }
};

SkinColour CurrentSkinColour();
void SetSkinColour(const SkinColour& colour);

// The picture as the skin shows it (a copy; the same picture with the defaults).
QImage ApplySkinColour(const QImage& picture, const SkinColour& colour);
inline QImage ApplySkinColour(const QImage& picture) { return ApplySkinColour(picture, CurrentSkinColour()); }

}  // namespace kv
