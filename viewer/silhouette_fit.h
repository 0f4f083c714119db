// Framing for pictures: the model placed so that what the camera sees of
// it, at one view, fills a share of the picture. The window frames by the
// bounding sphere instead, which keeps the model in view as it turns.
#pragma once

#include "model/model_fit.h"

// The fit (see model/model_fit.h) that puts the projected outline of what
// is drawn (the finite corners of faces), seen by the orbit camera at `pitch` and `yaw` from the
// start distance through the viewer's projection of `aspect`, centred and
// `share` of the picture wide or high, whichever limits it. The model is
// never brought nearer the eye than a fifth of the distance, so a model
// seen end-on may stay smaller. A model with nothing to fit gets the sphere
// fit's answer.
ModelFit FitSilhouette(const Model3ds& model, float aspect, float pitch, float yaw, float share);
