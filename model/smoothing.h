// Normals per face corner from a mesh's smoothing groups.
#pragma once

#include "model/model3ds.h"

#include <vector>

// Each corner gets the unit sum of the area-weighted normals of the faces
// around its vertex that share a smoothing group with the corner's own
// face; a face in no group is flat. `out` holds 9 floats per face, in the
// face list's corner order. Needs the mesh's faces, vertices and smoothing.
void ComputeCornerNormals(const MeshRecord& mesh, std::vector<float>& out);
