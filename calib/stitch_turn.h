#pragma once
// A turn of the stitched picture chosen by the user: which direction of the camera's
// picture becomes the output's front and how its horizon is levelled. It is baked into
// the stitch maps, so it costs nothing per picture.
//
// The output's front looks where a view of the unturned stitch looking `yaw` degrees
// to the right (east) and `pitch` degrees up looks, and the output's up is that view's
// up after `roll`: a positive roll turns the picture clockwise, as the player's views
// take it (it levels a horizon that leans to the left).
namespace kv {

struct StitchTurn {
  double yaw = 0;    // degrees
  double pitch = 0;  // degrees
  double roll = 0;   // degrees

  bool IsTurned() const { return yaw != 0 || pitch != 0 || roll != 0; }
};

// The rotation that takes an output direction to the direction of the unturned
// stitch it shows, row-major, on axes (east, up, front).
void TurnMatrix(const StitchTurn& turn, double m[3][3]);

// The yaw, pitch and roll of a rotation matrix as TurnMatrix builds them (at a pole,
// where yaw and roll turn about the same axis, the roll is taken as 0).
StitchTurn TurnFromMatrix(const double m[3][3]);

// A double-fisheye stitch with a quarter-turn rotation (photo_stitcher.h) turned by
// the result shows what the unrotated stitch turned by `unrotated` shows: the turn a
// user picked on the unrotated picture (the player's), kept whatever the rotation.
StitchTurn TurnOnRotation(const StitchTurn& unrotated, int rotation);

// Each angle brought into (-180, 180] (the pitch into [-90, 90], with the yaw and
// roll half a turn on where it passes a pole); false when one is not finite.
bool NormalizeTurn(StitchTurn* turn);

}  // namespace kv
