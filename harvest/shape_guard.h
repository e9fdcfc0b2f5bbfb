// Shapes whose triangles the library cannot generate safely. For some
// malformed shapes Coin 4 reads past the end of its coordinate list and
// crashes, or loops without end, inside the traversal (see
// fuzz/known-library-crashes/README.md):
//  - a face set with a face of fewer than three vertices, a negative start
//    index, or more vertices than there are coordinates;
//  - a triangle strip set with a negative or too short strip, or more
//    vertices than there are coordinates (a negative count never ends);
//  - a quad mesh with more vertices than there are coordinates;
//  - an indexed shape with a coordinate index outside its coordinates, or
//    a texture coordinate or normal index outside the given list (an index
//    list that is empty or starts with -1 means that the coordinate
//    indices index the attribute, when it is bound per vertex and indexed);
//  - a VRML 2.0 vertex shape without a coordinate node, with a node of the
//    wrong type in place of its coordinates, texture coordinates, normals
//    or colours, or with an index outside one of these lists.
// Such a shape yields no triangles: it is skipped, the rest of the scene is
// harvested as usual.
#pragma once

class SoCallbackAction;

// Has `action` skip the shapes above (pre-callbacks that prune them).
void skipBrokenShapes(SoCallbackAction& action);
