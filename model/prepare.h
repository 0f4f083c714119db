// Preparation of one mesh after reading: vertex normals from the faces, and
// the turn from the file's z-up axes into the viewer's y-up axes.
#pragma once

#include "model/model3ds.h"

// Gives every vertex the unit sum of the normals of the faces that use it
// (each face normal weighted by its area, added in face order), or (0, 0, 0)
// when no face uses it. False when memory ran out: the mesh then has no
// normals.
bool ComputeMeshNormals(MeshRecord& mesh);

// Turns the sum of `count` face normals into their unit mean, or (0, 0, 0)
// when it has no direction.
void FinishNormal(float* n, std::uint32_t count);

// (x, y, z) becomes (x, z, -y) for positions and normals.
void ConvertMeshAxes(MeshRecord& mesh);
