// Variations of the emitted scene for comparisons: texture nodes of their
// own for every group, as groups had before texture nodes were shared (the
// picture stays the same), and groups without their face sets.
#pragma once

class SoNode;

// Replaces the SoTexture2 of every group below `rootSwitch` by a new node
// with a copy of the same image and model; returns the number replaced.
long giveGroupsOwnTextures(SoNode* rootSwitch);

// Removes the SoIndexedFaceSet of every group; returns the number removed.
long removeFaceSets(SoNode* rootSwitch);
