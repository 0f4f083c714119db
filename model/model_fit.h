// Framing a model the user chose: a uniform scale and a shift that put its
// bounding box's centre at the origin and its bounding sphere at a chosen
// radius, so that any model fills the same view the bundled one does.
#pragma once

#include "gfx/d3d8.h"

class Model3ds;

struct ModelFit {
    // p' = (p - center) * scale, in the viewer's axes.
    float center[3] = {0, 0, 0};
    float scale = 1;
    bool framed = false; // false: nothing drawn to fit, the identity

    // The same as a row-vector matrix (Direct3D's convention), for a caller
    // that puts the fit in front of its world matrix instead.
    D3DMATRIX Matrix() const;
};

// The fit of the finite vertices that faces use (axes already converted,
// mesh data not yet uploaded) to a sphere of `radius`. A model without any
// gets the identity; a box of one point is only moved to the origin.
ModelFit FitModel(const Model3ds& model, float radius);

// Folds the fit into the vertices. A uniform scale and a shift leave every
// normal as it is, so lighting looks the same at any size.
void ApplyFit(Model3ds& model, const ModelFit& fit);
